/*
 * Keeps a map from gphoto2 URI to camera in step with what libgphoto2 detects, and emits a signal
 * for each camera that enters or leaves it. Device and volume events restart one shared timer;
 * when it fires, an update detects cameras, brings their ports to a full form, drops the missing
 * ones and then adds the new ones. No update can work before the abilities list exists, so that
 * list is loaded first on a separate thread and handed back through the main loop. The device
 * source has to be chosen before the table is made, because the table subscribes to it in its
 * constructor.
 */
#include "camera/CameraTable.h"

#include <giomm/volumemonitor.h>
#include <glibmm/main.h>
#include <gudev/gudev.h>

#include <cstdio>
#include <memory>
#include <set>
#include <thread>

#include "Debug.h"
#include "util/OneShotScheduler.h"

namespace {

constexpr const char LOG_PREFIX[] = "CameraTable";
constexpr unsigned UPDATE_DELAY_MSEC = 1000;
constexpr unsigned DELAYED_INIT_MSEC = 500;

// Allocated on first use and not deleted, so no static destructor releases the devices at exit.
// Null means that devices have been neither set nor asked for yet.
std::shared_ptr<CameraDevices> *chosen_devices = nullptr;
// Set at the start of the table's constructor; from then on set_devices refuses a change, since
// the table's handlers are tied to the devices it started with.
bool table_made = false;

// Turns a libgphoto2 result into an exception. Anything but GP_OK throws, positive values
// included, so calls that return an index or a count must be tested for a negative value first.
// The op text completes the phrase "Unable to ...".
void do_op(int result, const std::string &op) {
    if (result == GP_OK)
        return;
    throw GPhotoError(GPhotoError::LIBRARY,
                      Glib::ustring::compose("[%1] Unable to %2: %3", result, op, gphoto_result_text(result)));
}

// Keeps "absent" apart from "empty" and avoids building a std::string from null, which is
// undefined. The text is copied, so the result outlives the object it came from.
std::optional<std::string> opt(const char *text) {
    if (!text)
        return std::nullopt;
    return std::string(text);
}

// Pads both numbers to at least three digits: bus 1 and device 5 give "usb:001,005". Even two ints
// of eleven characters each need only 28 bytes with the terminator, so the buffer suffices.
std::string usb_port_text(int bus, int device) {
    char text[32];
    std::snprintf(text, sizeof text, "usb:%.3d,%.3d", bus, device);
    return text;
}

// The device manager through gudev and the volumes through GIO's volume monitor.
class SystemCameraDevices : public CameraDevices {
public:
    SystemCameraDevices() {
        static const gchar *const subsystems[] = {"usb", "block", nullptr};
        client_ = g_udev_client_new(subsystems);
        g_signal_connect(client_, "uevent", G_CALLBACK(&SystemCameraDevices::on_uevent), this);
        monitor_ = Gio::VolumeMonitor::get();
        monitor_->signal_volume_added().connect(
            [this](const Glib::RefPtr<Gio::Volume> &) { signal_volume_changed().emit(); });
        monitor_->signal_volume_changed().connect(
            [this](const Glib::RefPtr<Gio::Volume> &) { signal_volume_changed().emit(); });
    }

    std::vector<std::string> get_gphoto2_device_files() override {
        std::vector<std::string> files;
        // Only the devices that carry the camera property, in the device manager's
        // order: making an object of every device of the system instead takes about
        // a tenth of a second, held at the first detection of every start.
        GUdevEnumerator *enumerator = g_udev_enumerator_new(client_);
        // Matches the property with any value. The loop below still asks for GPHOTO2_DRIVER as
        // well, and for a device file, before it accepts a device.
        g_udev_enumerator_add_match_property(enumerator, "ID_GPHOTO2", "*");
        GList *devices = g_udev_enumerator_execute(enumerator);
        g_object_unref(enumerator);
        for (GList *l = devices; l; l = l->next) {
            auto *device = G_UDEV_DEVICE(l->data);
            const gchar *file = g_udev_device_get_device_file(device);
            if (file && g_udev_device_has_property(device, "ID_GPHOTO2") &&
                g_udev_device_has_property(device, "GPHOTO2_DRIVER"))
                files.emplace_back(file);
            // The list holds a reference to each device, and g_list_free releases only the nodes.
            // The file name belongs to the device, so it has to be copied into the vector before
            // this line.
            g_object_unref(device);
        }
        g_list_free(devices);
        return files;
    }

    std::optional<Device> query_by_device_file(const std::string &device_file) override {
        GUdevDevice *device = g_udev_client_query_by_device_file(client_, device_file.c_str());
        if (!device)
            return std::nullopt;
        // The three strings belong to the device object; opt copies them before the reference is
        // dropped below.
        Device result{opt(g_udev_device_get_property(device, "ID_SERIAL_SHORT")),
                      opt(g_udev_device_get_sysfs_attr(device, "product")),
                      opt(g_udev_device_get_property(device, "ID_MODEL"))};
        g_object_unref(device);
        return result;
    }

    std::vector<Volume> get_volumes() override {
        std::vector<Volume> volumes;
        for (const auto &volume : monitor_->get_volumes()) {
            auto uuid = volume->get_identifier("uuid");
            // A volume without a UUID gives an empty string here. It is stored as nullopt so that
            // it cannot match a device's serial number, not even an empty one.
            volumes.push_back({uuid.empty() ? std::nullopt : std::optional<std::string>(uuid), volume->get_name(),
                               volume->get_icon()});
        }
        return volumes;
    }

    Glib::RefPtr<Gio::Mount> find_enclosing_mount(const std::string &uri) override {
        try {
            // GIO also reports the ordinary case of no enclosing mount as an error, so the catch
            // covers that as well as real failures.
            return Gio::File::create_for_uri(uri)->find_enclosing_mount();
        } catch (const Glib::Error &) {
            return {};
        }
    }

private:
    // A static function because GLib calls it through a C pointer; the object comes back through
    // the data pointer given at connection. A null action or device becomes an empty string, since
    // the signal carries std::string.
    static void on_uevent(GUdevClient *, const gchar *action, GUdevDevice *device, gpointer data) {
        ORV_GUARDED_VOID(static_cast<SystemCameraDevices *>(data)->signal_uevent().emit(
            action ? action : "", device ? g_udev_device_get_name(device) : ""););
    }

    GUdevClient *client_;
    Glib::RefPtr<Gio::VolumeMonitor> monitor_;
};

// The port path of a camera of the table, with its abilities; abilities_op names
// the abilities step in a failure.
std::string port_path_of(const DiscoveredCamera &camera, CameraAbilities &abilities, const char *abilities_op) {
    GPPortInfo info;
    do_op(gp_camera_get_port_info(camera.gcamera.get(), &info), "retrieve missing camera port information");
    do_op(gp_camera_get_abilities(camera.gcamera.get(), &abilities), abilities_op);
    char *path = nullptr;
    gp_port_info_get_path(info, &path);
    return path ? path : "";
}

// Frees a libgphoto2 list with its scope.
struct ListHolder {
    // Null until creation succeeds, so the destructor has nothing to release if the creating call
    // fails. The holder is needed because do_op may throw at any later step.
    CameraList *list = nullptr;
    ~ListHolder() {
        if (list)
            gp_list_unref(list);
    }
};

// The same idea for the port list, which libgphoto2 releases with a different function.
struct PortListHolder {
    GPPortInfoList *list = nullptr;
    ~PortListHolder() {
        if (list)
            gp_port_info_list_free(list);
    }
};

} // namespace

CameraDevices::~CameraDevices() = default;

std::shared_ptr<CameraDevices> CameraDevices::create_system() {
    return std::make_shared<SystemCameraDevices>();
}

std::shared_ptr<DiscoveredCamera> DiscoveredCamera::create(const GCamera &gcamera, const std::string &uri,
                                                           const std::string &display_name,
                                                           const Glib::RefPtr<Gio::Icon> &icon) {
    CHECK_OR_RETURN_VAL(gcamera != nullptr, nullptr);
    CHECK_OR_RETURN_VAL(!uri.empty(), nullptr);
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<DiscoveredCamera>(new DiscoveredCamera(gcamera, uri, display_name, icon));
}

// Passing null is allowed: the next get_devices then creates the system devices.
void CameraTable::set_devices(std::shared_ptr<CameraDevices> devices) {
    CHECK_OR_RETURN(!table_made);
    if (!chosen_devices)
        chosen_devices = new std::shared_ptr<CameraDevices>;
    *chosen_devices = std::move(devices);
}

// Works without a table and creates the system devices on demand. A table made later takes the
// same object, so callers and table share one source.
CameraDevices &CameraTable::get_devices() {
    if (!chosen_devices)
        chosen_devices = new std::shared_ptr<CameraDevices>;
    if (!*chosen_devices)
        *chosen_devices = CameraDevices::create_system();
    return **chosen_devices;
}

CameraTable &CameraTable::get_instance() {
    static CameraTable *table = new CameraTable;
    return *table;
}

// The call to get_devices is made for its side effect: it fills chosen_devices, from which the
// table then takes its own shared reference. The scheduler has to exist before the signals are
// connected, because both handlers use it.
CameraTable::CameraTable() : context_(gp_context_new()) {
    table_made = true;
    get_devices();
    devices_ = *chosen_devices;
    update_scheduler_ = OneShotScheduler::create("CameraTable update scheduler", [this]() { on_update_cameras(); });
    devices_->signal_uevent().connect(
        [this](const std::string &action, const std::string &name) { on_uevent(action, name); });
    devices_->signal_volume_changed().connect([this]() { on_volume_changed(); });
    // The table is never destroyed, so the time-out needs no reference of its own.
    Glib::signal_timeout().connect_once([this]() { ORV_GUARDED_VOID(delayed_init();); }, DELAYED_INIT_MSEC);
}

DiscoveredCameraList CameraTable::get_cameras() const {
    DiscoveredCameraList cameras;
    for (const auto &[uri, camera] : camera_map_)
        cameras.push_back(camera);
    return cameras;
}

std::shared_ptr<DiscoveredCamera> CameraTable::get_for_uri(const std::string &uri) const {
    auto it = camera_map_.find(uri);
    return it == camera_map_.end() ? nullptr : it->second;
}

std::string CameraTable::get_port_uri(const std::string &port) {
    return "gphoto2://[" + port + "]/";
}

// For example "usb:001,005" becomes "/dev/bus/usb/001/005". The digits are carried over without
// parsing, so the port must already have the zero padding that device files use.
std::optional<std::string> CameraTable::get_port_path(const std::string &port) {
    if (port.rfind("usb:", 0) != 0)
        return std::nullopt;
    std::string rest = port.substr(4);
    for (char &c : rest)
        if (c == ',')
            c = '/';
    return "/dev/bus/usb/" + rest;
}

// Settles which physical device a detected port means, since libgphoto2 may report a bare "usb:"
// without numbers. With one detection and one known USB camera the two are paired without
// comparing; otherwise the port must name a bus and device found in usb_cameras. For example, if
// "usb:" and "usb:001,005" are both reported for one camera, the count is 2, the first is skipped
// and the second is matched.
std::optional<std::string> CameraTable::usb_esp(int current_camera_count, const std::vector<std::string> &usb_cameras,
                                                const std::string &port) {
    LOG_DEBUG("USB ESP: current_camera_count=%d port=%s", current_camera_count, port.c_str());
    if (current_camera_count == 1 && usb_cameras.size() == 1) {
        LOG_DEBUG("USB ESP: port=%s full_port=%s", port.c_str(), usb_cameras.front().c_str());
        return usb_cameras.front();
    }
    if (port == "usb:") {
        LOG_DEBUG("USB ESP: Skipping %s", port.c_str());
        return std::nullopt;
    }
    int bus = 0, device = 0;
    // Bus and device are compared as numbers, so zero padding makes no difference: "usb:1,5" and
    // "usb:001,005" both read as 1 and 5.
    if (std::sscanf(port.c_str(), "usb:%d,%d", &bus, &device) < 2) {
        LOG_CRITICAL("USB ESP: Failed to scanf %s", port.c_str());
        return std::nullopt;
    }
    for (const auto &usb : usb_cameras) {
        int usb_bus = 0, usb_device = 0;
        if (std::sscanf(usb.c_str(), "usb:%d,%d", &usb_bus, &usb_device) < 2) {
            LOG_CRITICAL("USB ESP: Failed to scanf %s", usb.c_str());
            continue;
        }
        if (bus == usb_bus && device == usb_device) {
            LOG_DEBUG("USB ESP: port=%s full_port=%s", port.c_str(), port.c_str());
            return port;
        }
    }
    LOG_DEBUG("USB ESP: No matching bus/device found for port=%s", port.c_str());
    return std::nullopt;
}

// The abilities list loaded on its own thread, handed to the main loop.
struct CameraTable::AbilitiesLoad {
    CameraTable *table;
    CameraAbilitiesList *list = nullptr;
    std::optional<GPhotoError> error;
};

void CameraTable::delayed_init() {
    if (abilities_list_) {
        gp_abilities_list_free(abilities_list_);
        abilities_list_ = nullptr;
    }
    // Loading the list opens every camera driver of libgphoto2, which held the
    // main loop for a quarter of a second at every start: it is loaded on a
    // thread of its own (with the table's context, which nothing else uses
    // before the list is there: an update finds no list and does nothing), and
    // the first update follows on the main loop.
    auto *load = new AbilitiesLoad{this, nullptr, std::nullopt};
    std::thread([load] {
        try {
            load->table->init_camera_table(load->list);
        } catch (const GPhotoError &err) {
            load->error = err;
        }
        // Queued last, once list and error are written; from here the callback owns load and the
        // thread must not touch it. The priority is higher than that of ordinary idle work, so the
        // first update does not wait behind it.
        g_idle_add_full(G_PRIORITY_DEFAULT, &CameraTable::on_abilities_loaded, load, nullptr);
    }).detach();
}

gboolean CameraTable::on_abilities_loaded(gpointer data) noexcept {
    // Takes ownership first, so load is freed however the rest of the callback ends.
    std::unique_ptr<AbilitiesLoad> load(static_cast<AbilitiesLoad *>(data));
    ORV_GUARDED_VOID(load->table->finish_delayed_init(load->list, load->error););
    return G_SOURCE_REMOVE;
}

void CameraTable::finish_delayed_init(CameraAbilitiesList *list, const std::optional<GPhotoError> &error) {
    // A list that was made but could not be loaded stays, as it did when loaded here.
    abilities_list_ = list;
    // Only the immediate first update is skipped. If a list was created before the failure, later
    // device or volume events still run updates with it; with a null list they return at once.
    if (error) {
        LOG_WARNING("Unable to initialize camera table: %s", error->what().c_str());
        return;
    }
    try {
        update_camera_table();
    } catch (const GPhotoError &err) {
        LOG_WARNING("Unable to update camera table: %s", err.what().c_str());
    }
}

void CameraTable::init_camera_table(CameraAbilitiesList *&list) {
    do_op(gp_abilities_list_new(&list), "create camera abilities list");
    do_op(GPhotoLayer::get().abilities_list_load(list, context_), "load camera abilities list");
}

// Runs from the scheduler, so the failure ends here as a warning. Cameras already in the table
// stay, and the next event starts a fresh attempt.
void CameraTable::on_update_cameras() {
    try {
        update_camera_table();
    } catch (const GPhotoError &err) {
        LOG_WARNING("Error updating camera table: %s", err.what().c_str());
    }
}

// Shares its timer with on_uevent, so mixed bursts also merge: a device event at 0 ms and a volume
// event at 600 ms give one update at about 1600 ms.
void CameraTable::on_volume_changed() {
    update_scheduler_->after_timeout(UPDATE_DELAY_MSEC, true);
}

void CameraTable::on_uevent(const std::string &action, const std::string &device_name) {
    LOG_DEBUG("udev event: %s on %s", action.c_str(), device_name.c_str());
    update_scheduler_->after_timeout(UPDATE_DELAY_MSEC, true);
}

// Rewrites device files in the port notation of libgphoto2, so usb_esp can compare them:
// "/dev/bus/usb/001/005" becomes "usb:001,005". A file of another form is logged and left out
// without stopping the rest.
std::vector<std::string> CameraTable::get_all_usb_cameras() {
    std::vector<std::string> ports;
    for (const auto &file : devices_->get_gphoto2_device_files()) {
        int bus = 0, device = 0;
        if (std::sscanf(file.c_str(), "/dev/bus/usb/%d/%d", &bus, &device) < 2) {
            LOG_CRITICAL("get_all_usb_cameras: Failed to scanf device file %s", file.c_str());
            continue;
        }
        ports.push_back(usb_port_text(bus, device));
        LOG_DEBUG("USB camera detected at %s", ports.back().c_str());
    }
    return ports;
}

void CameraTable::choose_name_and_icon(const std::string &port, const std::string &model, std::string &name,
                                       Glib::RefPtr<Gio::Icon> &icon) {
    // The fallback for every early return below: the model name from libgphoto2 and no icon. Only
    // a matching volume supplies an icon.
    name = model;
    icon.reset();
    auto path = get_port_path(port);
    if (!path)
        return;
    auto device = devices_->query_by_device_file(*path);
    if (!device)
        return;
    if (device->serial_short) {
        for (const auto &volume : devices_->get_volumes()) {
            // Both sides are optional, but the serial number is known to be present here, so a
            // volume without a UUID never matches.
            if (volume.uuid == device->serial_short) {
                name = volume.name;
                icon = volume.icon;
                return;
            }
        }
    }
    // No volume matched, so the device's own product text is preferred to its model property; with
    // neither, the libgphoto2 model name set above remains.
    if (device->product)
        name = *device->product;
    else if (device->model)
        name = *device->model;
}

// Compares a fresh detection with the map and applies the difference. A step that throws leaves
// the changes made so far in place; the next update detects again and carries on from there, since
// cameras already registered are skipped.
void CameraTable::update_camera_table() {
    auto &layer = GPhotoLayer::get();
    if (!abilities_list_)
        return; // before the delayed start: that start runs the first update
    PortListHolder port_list;
    do_op(gp_port_info_list_new(&port_list.list), "create port list");
    do_op(layer.port_info_list_load(port_list.list), "load port list");
    ListHolder camera_list;
    do_op(gp_list_new(&camera_list.list), "create camera list");
    do_op(layer.abilities_list_detect(abilities_list_, port_list.list, camera_list.list, context_), "detect cameras");

    auto usb_cameras = get_all_usb_cameras();

    // gphoto2 port to model name, in detection order.
    std::vector<std::pair<std::string, std::string>> detected;
    // Holds full ports, the same form as the paths later read back from the table's cameras, so
    // the two can be compared directly.
    std::set<std::string> detected_ports;
    int count = gp_list_count(camera_list.list);
    for (int i = 0; i < count; ++i) {
        const char *name = nullptr;
        const char *port = nullptr;
        do_op(gp_list_get_name(camera_list.list, i, &name), "get detected camera name");
        do_op(gp_list_get_value(camera_list.list, i, &port), "get detected camera port");
        std::string name_text = name ? name : "";
        std::string port_text = port ? port : "";
        LOG_DEBUG("Detected %d/%d %s @ %s", i + 1, count, name_text.c_str(), port_text.c_str());
        // Ports that are not USB are taken as reported. For USB ports usb_esp gets the count of
        // all detections, other port types and repeats included, so its one-to-one shortcut
        // applies only when this is the sole entry.
        std::optional<std::string> full = port_text;
        if (port_text.rfind("usb:", 0) == 0)
            full = usb_esp(count, usb_cameras, port_text);
        // Drops ports that could not be resolved and repeats of a port already seen; the first
        // model name reported for a port wins.
        if (!full || !detected_ports.insert(*full).second)
            continue;
        detected.emplace_back(*full, name_text);
    }

    // Cameras that went away, all found before any is removed.
    std::vector<std::shared_ptr<DiscoveredCamera>> missing;
    // Erasing inside this loop would invalidate its iterator. Collecting first also means that a
    // failed port query here throws before the table has changed.
    for (const auto &[uri, camera] : camera_map_) {
        CameraAbilities abilities;
        std::string path_text = port_path_of(*camera, abilities, "retrieve camera abilities");
        if (detected_ports.count(path_text)) {
            LOG_DEBUG("Found camera for %s @ %s in detected map", abilities.model, path_text.c_str());
        } else {
            LOG_DEBUG("%s @ %s missing", abilities.model, path_text.c_str());
            missing.push_back(camera);
        }
    }

    for (const auto &camera : missing) {
        CameraAbilities abilities;
        std::string path_text = port_path_of(*camera, abilities, "retrieve missing camera abilities");
        LOG_DEBUG("Removing from camera table: %s @ %s", abilities.model, path_text.c_str());
        // Erased before the signal, so handlers that query the table no longer find the camera.
        // The missing list still holds a reference, which keeps the object alive while they run.
        camera_map_.erase(get_port_uri(path_text));
        camera_removed_.emit(camera);
    }

    for (const auto &[port, model] : detected) {
        std::string uri = get_port_uri(port);
        // A camera that is still present keeps its existing object, and no signal is emitted for
        // it again.
        if (camera_map_.count(uri)) {
            LOG_DEBUG("%s @ %s already registered, skipping", model.c_str(), port.c_str());
            continue;
        }
        std::string display_name;
        Glib::RefPtr<Gio::Icon> icon;
        choose_name_and_icon(port, model, display_name, icon);

        int index = gp_port_info_list_lookup_path(port_list.list, port.c_str());
        // The look-up returns an index or a negative error code. Only the negative case may go to
        // do_op, which would also throw for a valid index such as 3.
        if (index < 0)
            do_op(index, "lookup port " + port);
        GPPortInfo port_info;
        do_op(gp_port_info_list_get_info(port_list.list, index, &port_info), "get port info for " + port);

        index = gp_abilities_list_lookup_model(abilities_list_, model.c_str());
        if (index < 0)
            do_op(index, "lookup camera model " + model);
        CameraAbilities abilities;
        do_op(gp_abilities_list_get_abilities(abilities_list_, index, &abilities),
              "lookup camera abilities for " + model);

        Camera *raw = nullptr;
        do_op(gp_camera_new(&raw), "create camera object for " + model);
        // Wrapped before the next two steps, which can throw, so the new camera already has an
        // owner by then.
        GCamera gcamera = gcamera_adopt(raw);
        do_op(gp_camera_set_abilities(raw, abilities), "set camera abilities for " + model);
        do_op(gp_camera_set_port_info(raw, port_info), "set port info for " + model + " on " + port);

        LOG_DEBUG("Adding to camera table: %s @ %s", model.c_str(), port.c_str());
        auto camera = DiscoveredCamera::create(gcamera, uri, display_name, icon);
        // Stored before the signal, so a handler can already find the camera by its URI and sees
        // it in the count.
        camera_map_[uri] = camera;
        camera_added_.emit(camera);
    }
}
