// The process-wide table of cameras reachable through libgphoto2, which announces
// cameras that appear and disappear.
//
// Detection asks libgphoto2 for the cameras on its ports, with the help of the
// device manager (which USB devices are cameras, their serial numbers and product
// names) and the desktop's volumes (the name and icon of a volume the camera also
// exposes). Both stand behind CameraDevices, since tests have neither a device
// manager of their own nor a volume service. A burst of device or volume events
// leads to one update 1000 ms after the last of them.
#pragma once

#include <giomm/icon.h>
#include <giomm/mount.h>
#include <sigc++/sigc++.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera/GPhoto.h"

class OneShotScheduler;

class DiscoveredCamera {
public:
    // Camera, URI and display name are required (a critical message and null otherwise).
    static std::shared_ptr<DiscoveredCamera> create(const GCamera &gcamera, const std::string &uri,
                                                    const std::string &display_name,
                                                    const Glib::RefPtr<Gio::Icon> &icon);

    const GCamera gcamera;
    const std::string uri;
    const std::string display_name;
    const Glib::RefPtr<Gio::Icon> icon;

private:
    DiscoveredCamera(GCamera gcamera, std::string uri, std::string display_name, Glib::RefPtr<Gio::Icon> icon)
        : gcamera(std::move(gcamera)), uri(std::move(uri)), display_name(std::move(display_name)),
          icon(std::move(icon)) {}
};

using DiscoveredCameraList = std::vector<std::shared_ptr<DiscoveredCamera>>;

// What the table and the camera pages ask of the device manager and the desktop's
// volumes and mounts.
class CameraDevices {
public:
    struct Device {
        std::optional<std::string> serial_short; // "ID_SERIAL_SHORT"
        std::optional<std::string> product;      // the sysfs attribute "product"
        std::optional<std::string> model;        // "ID_MODEL"
    };
    struct Volume {
        std::optional<std::string> uuid;
        std::string name;
        Glib::RefPtr<Gio::Icon> icon;
    };

    virtual ~CameraDevices();
    // The device files of every device with both "ID_GPHOTO2" and "GPHOTO2_DRIVER".
    virtual std::vector<std::string> get_gphoto2_device_files() = 0;
    virtual std::optional<Device> query_by_device_file(const std::string &device_file) = 0;
    virtual std::vector<Volume> get_volumes() = 0;
    // The mount enclosing the URI, or null (also when the look-up fails).
    virtual Glib::RefPtr<Gio::Mount> find_enclosing_mount(const std::string &uri) = 0;

    // A device event (action, device name) on the subsystems "usb" or "block".
    sigc::signal<void(const std::string &, const std::string &)> &signal_uevent() { return uevent_; }
    // A volume added or changed.
    sigc::signal<void()> &signal_volume_changed() { return volume_changed_; }

    // The device manager (subsystems "usb" and "block") and the desktop volume monitor.
    static std::shared_ptr<CameraDevices> create_system();

private:
    sigc::signal<void(const std::string &, const std::string &)> uevent_;
    sigc::signal<void()> volume_changed_;
};

class CameraTable {
public:
    // The table, made by the first call; 500 ms later its abilities list loads on a
    // thread of its own, and the first update follows on the main loop.
    static CameraTable &get_instance();
    // Before the first get_instance only: the devices the table asks (tests).
    static void set_devices(std::shared_ptr<CameraDevices> devices);
    // The devices in use (the system's unless set).
    static CameraDevices &get_devices();

    DiscoveredCameraList get_cameras() const;
    int get_count() const { return static_cast<int>(camera_map_.size()); }
    std::shared_ptr<DiscoveredCamera> get_for_uri(const std::string &uri) const;

    // "gphoto2://[%s]/".
    static std::string get_port_uri(const std::string &port);
    // "/dev/bus/usb/BBB/DDD" of a port "usb:BBB,DDD"; nullopt for other ports.
    static std::optional<std::string> get_port_path(const std::string &port);
    // The full port of a detected USB port, or nullopt.
    static std::optional<std::string> usb_esp(int current_camera_count, const std::vector<std::string> &usb_cameras,
                                              const std::string &port);

    // Schedules an update 1000 ms from now, replacing a pending one.
    void on_volume_changed();
    void on_uevent(const std::string &action, const std::string &device_name);
    // One detection; throws GPhotoError at the first failed step.
    void update_camera_table();

    sigc::signal<void(const std::shared_ptr<DiscoveredCamera> &)> &signal_camera_added() { return camera_added_; }
    sigc::signal<void(const std::shared_ptr<DiscoveredCamera> &)> &signal_camera_removed() { return camera_removed_; }

private:
    CameraTable();
    struct AbilitiesLoad;
    void delayed_init();
    // Makes and loads a new abilities list (on the loading thread); throws at the
    // first failed step, the list made so far left in `list`.
    void init_camera_table(CameraAbilitiesList *&list);
    static gboolean on_abilities_loaded(gpointer data) noexcept;
    void finish_delayed_init(CameraAbilitiesList *list, const std::optional<GPhotoError> &error);
    void on_update_cameras();
    std::vector<std::string> get_all_usb_cameras();
    void choose_name_and_icon(const std::string &port, const std::string &model, std::string &name,
                              Glib::RefPtr<Gio::Icon> &icon);

    std::shared_ptr<CameraDevices> devices_;
    std::shared_ptr<OneShotScheduler> update_scheduler_;
    GPContext *context_;
    CameraAbilitiesList *abilities_list_ = nullptr;
    std::map<std::string, std::shared_ptr<DiscoveredCamera>> camera_map_;
    sigc::signal<void(const std::shared_ptr<DiscoveredCamera> &)> camera_added_;
    sigc::signal<void(const std::shared_ptr<DiscoveredCamera> &)> camera_removed_;
};
