// Helpers of the camera suites: the library's "Directory Browse" camera on a
// "disk:" port over a folder the test fills, a layer over libgphoto2 that feeds
// detected cameras, extra storages and failures, and device and volume stand-ins.
#pragma once

#include "support/TestPaths.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <unistd.h>

#include "AppDirs.h"
#include "Resources.h"
#include "camera/CameraTable.h"
#include "camera/GPhoto.h"
#include "support/TestSupport.h"

namespace cameratest {

// A private display with GTK on it, and the program's resources (icons, UI files)
// from the build folder.
inline void start_display_and_resources() {
    // An ASSERT macro returns only from the function it stands in, so a fatal failure inside the
    // display helper has to be passed on explicitly, or the lines below would run without a
    // display.
    ASSERT_NO_FATAL_FAILURE(orvtest::start_private_display());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    std::string program = orvtest::make_temp_dir("program");
    // The folders are linked into a temporary program folder, not copied, so the suites read what
    // the build folder holds at that moment.
    for (const char *folder : {"icons", "ui"})
        ASSERT_EQ(symlink((std::string(ORVANTELLO_BUILD_DIR "/") + folder).c_str(), (program + "/" + folder).c_str()),
                  0);
    // No file named "prog" is made here: the path only tells the program which folder it is
    // started from. The links exist by now, and the resources start after the path is set.
    AppDirs::init((program + "/prog").c_str());
    Resources::init();
}

constexpr const char DIRECTORY_MODEL[] = "Directory Browse";

// A camera object of the directory camera over the folder (not initialised).
inline GCamera open_directory_camera(const std::string &folder) {
    // The abilities name the driver and the port info names the folder it works on; a camera
    // object needs both before it can be initialised. For the folder /tmp/x the port path is
    // "disk:/tmp/x".
    CameraAbilitiesList *abilities = nullptr;
    gp_abilities_list_new(&abilities);
    gp_abilities_list_load(abilities, nullptr);
    CameraAbilities a;
    int model = gp_abilities_list_lookup_model(abilities, DIRECTORY_MODEL);
    // The lookups return an index, or a negative error code when nothing matches. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    EXPECT_GE(model, 0);
    gp_abilities_list_get_abilities(abilities, model, &a);
    gp_abilities_list_free(abilities);
    GPPortInfoList *ports = nullptr;
    gp_port_info_list_new(&ports);
    gp_port_info_list_load(ports);
    std::string port = "disk:" + folder;
    int index = gp_port_info_list_lookup_path(ports, port.c_str());
    EXPECT_GE(index, 0);
    GPPortInfo info;
    gp_port_info_list_get_info(ports, index, &info);
    Camera *camera = nullptr;
    gp_camera_new(&camera);
    gp_camera_set_abilities(camera, a);
    gp_camera_set_port_info(camera, info);
    // The port info is a handle to an entry the list owns, so the list is released only after the
    // camera has been given its port. The abilities were copied into a local struct, so their list
    // could go earlier.
    gp_port_info_list_free(ports);
    // The reference made by gp_camera_new passes to the returned object; nothing here releases it.
    return gcamera_adopt(camera);
}

// The real library, with what a case asks for put in its way.
class TestLayer : public GPhotoLayer {
public:
    // The layer is in force for exactly the lifetime of the object. The destructor installs null
    // and not the layer that was there before, so two of these must not overlap.
    TestLayer() { GPhotoLayer::install(this); }
    ~TestLayer() override { GPhotoLayer::install(nullptr); }

    int abilities_list_load(CameraAbilitiesList *list, GPContext *context) override {
        // The hook runs even when load_result makes the load fail. GP_OK is zero, so the default
        // goes on to the real load, while another value is returned with the list left unfilled.
        if (on_load)
            on_load();
        return load_result ? load_result : GPhotoLayer::abilities_list_load(list, context);
    }
    int abilities_list_detect(CameraAbilitiesList *, GPPortInfoList *, CameraList *detected_list,
                              GPContext *) override {
        // The real detection is never asked, so cameras plugged into the test machine cannot
        // appear. With nothing in "detected" the call still succeeds, with no camera added.
        ++detections;
        for (const auto &[model, port] : detected)
            gp_list_append(detected_list, model.c_str(), port.c_str());
        return GP_OK;
    }
    int camera_init(Camera *camera, GPContext *context) override {
        ++inits;
        // One entry is used up per call, and GP_OK or an empty list means the real initialisation.
        // With {GP_ERROR_IO, GP_OK} the first call fails, and the second and later ones reach the
        // library. Refused calls are counted in inits too.
        if (!init_results.empty()) {
            int result = init_results.front();
            init_results.erase(init_results.begin());
            if (result != GP_OK)
                return result;
        }
        return GPhotoLayer::camera_init(camera, context);
    }
    int camera_exit(Camera *camera, GPContext *context) override {
        ++exits;
        return GPhotoLayer::camera_exit(camera, context);
    }
    // Without storage_bases the library answers. Otherwise the caller gets one made-up storage per
    // base, in an array from calloc because the receiver of this call releases it with free.
    int camera_get_storageinfo(Camera *camera, CameraStorageInformation **info, int *count,
                               GPContext *context) override {
        if (storage_bases.empty())
            return GPhotoLayer::camera_get_storageinfo(camera, info, count, context);
        *count = static_cast<int>(storage_bases.size());
        *info = static_cast<CameraStorageInformation *>(std::calloc(storage_bases.size(), sizeof **info));
        for (size_t i = 0; i < storage_bases.size(); ++i) {
            (*info)[i].fields = GP_STORAGEINFO_BASE;
            // The field mask marks only the base folder as filled in; the rest stays zero from
            // calloc. A path longer than the fixed array is cut off, still with its terminator.
            std::snprintf((*info)[i].basedir, sizeof(*info)[i].basedir, "%s", storage_bases[i].c_str());
        }
        return GP_OK;
    }
    int folder_list_files(Camera *camera, const char *folder, CameraList *list, GPContext *context) override {
        // A failing folder is refused before the library is asked. Extra names are appended only
        // to a successful listing; no file stands behind them, so a case that reads their
        // information supplies it in fake_info.
        if (failing_folders.count(folder))
            return GP_ERROR_DIRECTORY_NOT_FOUND;
        int result = GPhotoLayer::folder_list_files(camera, folder, list, context);
        auto extra = extra_names.find(folder);
        if (result == GP_OK && extra != extra_names.end())
            for (const auto &name : extra->second)
                gp_list_append(list, name.c_str(), nullptr);
        return result;
    }
    int folder_list_folders(Camera *camera, const char *folder, CameraList *list, GPContext *context) override {
        // Nothing is altered here: failing_folders concerns the listing of files, so the
        // subfolders of such a folder can still be listed.
        return GPhotoLayer::folder_list_folders(camera, folder, list, context);
    }
    int file_get_info(Camera *camera, const char *folder, const char *file, CameraFileInfo *info,
                      GPContext *context) override {
        // The lookup goes by bare file name, so files of the same name in two folders are affected
        // alike. A name in both failing_info and fake_info fails.
        if (failing_info.count(file))
            return GP_ERROR_IO_READ;
        auto fake = fake_info.find(file);
        if (fake != fake_info.end()) {
            *info = fake->second;
            return GP_OK;
        }
        return GPhotoLayer::file_get_info(camera, folder, file, info, context);
    }
    int file_get(Camera *camera, const char *folder, const char *file, CameraFileType type, CameraFile *camera_file,
                 GPContext *context) override {
        // Noted before the failure check, so refused requests count as well. A file asked for as
        // preview and then as normal gives two entries.
        requested.emplace_back(file, type);
        if (failing_get.count(file))
            return GP_ERROR_IO_READ;
        return GPhotoLayer::file_get(camera, folder, file, type, camera_file, context);
    }
    int file_delete(Camera *camera, const char *folder, const char *file, GPContext *context) override {
        // Attempts that fail are recorded too. The separator is always added, so a.jpg in the
        // folder "/" is noted as "//a.jpg".
        deleted.push_back(std::string(folder) + "/" + file);
        if (failing_delete.count(file))
            return GP_ERROR_IO;
        return GPhotoLayer::file_delete(camera, folder, file, context);
    }

    int load_result = GP_OK;
    // Runs first in every load of the abilities list, on the loading thread.
    std::function<void()> on_load;
    std::vector<std::pair<std::string, std::string>> detected; // model, port
    std::vector<int> init_results;
    std::vector<std::string> storage_bases;
    std::set<std::string> failing_folders;
    std::map<std::string, std::vector<std::string>> extra_names; // folder -> names
    std::set<std::string> failing_info;
    std::map<std::string, CameraFileInfo> fake_info;
    std::set<std::string> failing_get;
    std::set<std::string> failing_delete;
    std::vector<std::pair<std::string, CameraFileType>> requested;
    std::vector<std::string> deleted;
    int detections = 0;
    int inits = 0;
    int exits = 0;
};

// Devices, volumes and mounts as a case sets them.
class TestDevices : public CameraDevices {
public:
    std::vector<std::string> get_gphoto2_device_files() override { return device_files; }
    std::optional<Device> query_by_device_file(const std::string &device_file) override {
        auto it = devices.find(device_file);
        // A device file the case did not describe is answered with no device, not with an empty
        // one.
        if (it == devices.end())
            return std::nullopt;
        return it->second;
    }
    std::vector<Volume> get_volumes() override { return volumes; }
    Glib::RefPtr<Gio::Mount> find_enclosing_mount(const std::string &uri) override {
        // One mount answers for whatever location is asked about, and by default it is null,
        // meaning not mounted. The locations are kept so a case can check what was looked up.
        mount_lookups.push_back(uri);
        return mount;
    }

    std::vector<std::string> device_files;
    std::map<std::string, Device> devices;
    std::vector<Volume> volumes;
    Glib::RefPtr<Gio::Mount> mount;
    std::vector<std::string> mount_lookups;
};

} // namespace cameratest

// ---- a mount whose unmount succeeds, fails, or succeeds and says "unmounted" ----

namespace cameratest {

// The result handed to the caller and the "unmounted" signal are separate, so a case can have
// success without any signal to follow it.
enum class UnmountOutcome { SUCCEED_AND_SIGNAL, SUCCEED_SILENTLY, FAIL };

// The parent instance must stay the first member: GObject and the casts below treat a pointer to
// it and a pointer to the whole struct as the same address.
struct TestMount {
    GObject parent;
    UnmountOutcome outcome;
    int unmounts;
};
struct TestMountClass {
    GObjectClass parent_class;
};

GType test_mount_get_type();

inline void test_mount_unmount(GMount *mount, GMountUnmountFlags, GMountOperation *, GCancellable *,
                               GAsyncReadyCallback callback, gpointer data) {
    auto *self = reinterpret_cast<TestMount *>(mount);
    // Failed attempts are counted as well.
    self->unmounts++;
    // The task is completed in the call that creates it, so GTask delivers the callback from a
    // later turn of the main loop and not from within this function. It keeps itself alive until
    // then, despite the unref below.
    GTask *task = g_task_new(mount, nullptr, callback, data);
    if (self->outcome == UnmountOutcome::FAIL)
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_BUSY, "the device is busy");
    else
        g_task_return_boolean(task, TRUE);
    g_object_unref(task);
    if (self->outcome == UnmountOutcome::SUCCEED_AND_SIGNAL) {
        // The idle handler owns this reference, since the caller may drop the mount before the
        // signal is sent. Idle priority is below the task's default priority, so in the same main
        // context the completion callback comes first.
        g_object_ref(mount);
        g_idle_add(
            [](gpointer m) -> gboolean {
                g_signal_emit_by_name(m, "unmounted");
                g_object_unref(m);
                return G_SOURCE_REMOVE;
            },
            mount);
    }
}

inline gboolean test_mount_unmount_finish(GMount *, GAsyncResult *result, GError **error) {
    return g_task_propagate_boolean(G_TASK(result), error);
}

inline void test_mount_unmount_old(GMount *mount, GMountUnmountFlags flags, GCancellable *cancellable,
                                   GAsyncReadyCallback callback, gpointer data) {
    // Both ways of unmounting end in the same function, so the counter and the outcome hold
    // whichever one is called.
    test_mount_unmount(mount, flags, nullptr, cancellable, callback, data);
}

inline void test_mount_iface_init(gpointer g_iface, gpointer) {
    auto *iface = static_cast<GMountIface *>(g_iface);
    iface->unmount = test_mount_unmount_old;
    iface->unmount_finish = test_mount_unmount_finish;
    iface->unmount_with_operation = test_mount_unmount;
    iface->unmount_with_operation_finish = test_mount_unmount_finish;
    iface->can_unmount = [](GMount *) -> gboolean { return TRUE; };
}

inline GType test_mount_get_type() {
    static GType type = 0;
    // GObject accepts a type name once per process, so later calls return the stored type. The
    // interface is added right after registration, before an instance can exist.
    if (type == 0) {
        static const GTypeInfo info = {sizeof(TestMountClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                                       sizeof(TestMount),      0,       nullptr, nullptr};
        type = g_type_register_static(G_TYPE_OBJECT, "OrvTestCameraMount", &info, GTypeFlags(0));
        static const GInterfaceInfo iface = {test_mount_iface_init, nullptr, nullptr};
        g_type_add_interface_static(type, G_TYPE_MOUNT, &iface);
    }
    return type;
}

inline Glib::RefPtr<Gio::Mount> make_test_mount(UnmountOutcome outcome, TestMount **raw = nullptr) {
    auto *mount = static_cast<TestMount *>(g_object_new(test_mount_get_type(), nullptr));
    mount->outcome = outcome;
    mount->unmounts = 0;
    // The raw pointer is borrowed, for reading the counter; it is valid only while some reference
    // to the mount is held.
    if (raw)
        *raw = mount;
    // False makes the wrapper take over the reference from g_object_new; a further one would keep
    // the mount alive for good.
    return Glib::wrap(G_MOUNT(mount), false);
}

} // namespace cameratest
