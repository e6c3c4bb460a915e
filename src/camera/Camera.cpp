/*
 * Keeps one sidebar entry for each camera the table reports and holds the icon they fall back on.
 * CameraBranch::create first adds the cameras the table already has, then connects to its added
 * and removed signals, which end in add_camera and remove_camera. Both go through a map from
 * camera to entry, so a removal finds the entry to prune. camera::init has to run before the
 * branch is built if the grouping is to be given an icon.
 */
#include "camera/Camera.h"

#include <giomm/themedicon.h>
#include <glib/gi18n-lib.h>

#include "Debug.h"
#include "camera/CameraTable.h"
#include "camera/ImportPage.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "CameraBranch";

namespace {
Glib::RefPtr<Gio::Icon> *cameras_icon = nullptr;
}

namespace camera {

// A second call reuses the holder and replaces only the icon in it, so init may also follow
// terminate.
void init() {
    if (!cameras_icon)
        cameras_icon = new Glib::RefPtr<Gio::Icon>;
    *cameras_icon = Gio::ThemedIcon::create("camera-photo");
}

// The holder stays allocated but empty, so get_cameras_icon can still be called and returns null.
void terminate() {
    if (cameras_icon)
        cameras_icon->reset();
}

Glib::RefPtr<Gio::Icon> get_cameras_icon() {
    return cameras_icon ? *cameras_icon : Glib::RefPtr<Gio::Icon>();
}

} // namespace camera

// ---- grouping and entries ----

std::shared_ptr<CameraGrouping> CameraGrouping::create() {
    return std::shared_ptr<CameraGrouping>(new CameraGrouping);
}

CameraGrouping::CameraGrouping()
    : SidebarGrouping(_("Cameras"), camera::get_cameras_icon(), camera::get_cameras_icon()) {}

std::shared_ptr<CameraSidebarEntry> CameraSidebarEntry::create(const std::shared_ptr<DiscoveredCamera> &camera) {
    CHECK_OR_RETURN_VAL(camera != nullptr, nullptr);
    return std::shared_ptr<CameraSidebarEntry>(new CameraSidebarEntry(camera));
}

CameraSidebarEntry::CameraSidebarEntry(const std::shared_ptr<DiscoveredCamera> &camera)
    : camera_(camera), uri_(camera->uri) {}

std::string CameraSidebarEntry::get_sidebar_name() {
    return camera_->display_name.empty() ? std::string(_("Camera")) : camera_->display_name;
}

Glib::RefPtr<Gio::Icon> CameraSidebarEntry::get_sidebar_icon() {
    return camera_->icon ? camera_->icon : camera::get_cameras_icon();
}

Page *CameraSidebarEntry::create_page() {
    return Page::create<ImportPage>(camera_->gcamera, uri_, get_sidebar_name(), get_sidebar_icon());
}

// ---- the branch ----

int CameraBranch::camera_comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b) {
    if (a == b)
        return 0;
    int result = utf8_cs_compare(a->get_sidebar_name(), b->get_sidebar_name());
    if (result != 0)
        return result;
    auto ca = std::dynamic_pointer_cast<CameraSidebarEntry>(a);
    auto cb = std::dynamic_pointer_cast<CameraSidebarEntry>(b);
    if (!ca || !cb)
        return ca ? 1 : -1;
    // Two cameras without a display name are both called "Camera"; their URIs, say usb:001,004 and
    // usb:001,005, then give them a fixed order.
    return utf8_cs_compare(ca->get_uri(), cb->get_uri());
}

CameraBranch::CameraBranch()
    : SidebarBranch(CameraGrouping::create(),
                    SidebarBranchOptions::HIDE_IF_EMPTY | SidebarBranchOptions::AUTO_OPEN_ON_NEW_CHILD,
                    &CameraBranch::camera_comparator, nullptr) {}

CameraBranch::~CameraBranch() {
    added_.disconnect();
    removed_.disconnect();
}

std::shared_ptr<CameraBranch> CameraBranch::create() {
    std::shared_ptr<CameraBranch> branch(new CameraBranch);
    branch->apply_options();
    auto &table = CameraTable::get_instance();
    for (const auto &camera : table.get_cameras())
        branch->add_camera(camera);
    // A shared pointer in the handlers would let the table keep the branch alive, and the
    // destructor that disconnects them would not run.
    CameraBranch *raw = branch.get();
    branch->added_ = table.signal_camera_added().connect(
        [raw](const std::shared_ptr<DiscoveredCamera> &camera) { raw->add_camera(camera); });
    branch->removed_ = table.signal_camera_removed().connect(
        [raw](const std::shared_ptr<DiscoveredCamera> &camera) { raw->remove_camera(camera); });
    return branch;
}

std::shared_ptr<CameraSidebarEntry>
CameraBranch::get_entry_for_camera(const std::shared_ptr<DiscoveredCamera> &camera) const {
    auto it = entries_.find(camera.get());
    return it == entries_.end() ? nullptr : it->second;
}

void CameraBranch::add_camera(const std::shared_ptr<DiscoveredCamera> &camera) {
    CHECK_OR_RETURN(camera && !entries_.count(camera.get()));
    auto entry = CameraSidebarEntry::create(camera);
    // The key is a bare address. The entry holds the camera, so that address cannot pass to
    // another camera while it is in the map.
    entries_[camera.get()] = entry;
    graft(get_root(), entry);
}

void CameraBranch::remove_camera(const std::shared_ptr<DiscoveredCamera> &camera) {
    auto it = entries_.find(camera.get());
    CHECK_OR_RETURN(camera && it != entries_.end());
    // This copy keeps the entry alive after the map lets go of it, as prune still needs it.
    auto entry = it->second;
    entries_.erase(it);
    prune(entry);
}
