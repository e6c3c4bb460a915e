// The camera unit and the Cameras branch of the sidebar: one entry per camera in
// the camera table, whose page is the camera's import page. The branch follows
// the table and is hidden while no camera is attached.
#pragma once

#include <giomm/icon.h>

#include <map>
#include <memory>
#include <string>

#include "sidebar/Branch.h"
#include "sidebar/Entry.h"

class DiscoveredCamera;

namespace camera {

// Makes the icon the branch shares ("camera-photo"), replacing an earlier one.
void init();
// Drops the shared icon.
void terminate();
// The shared icon; null outside init and terminate.
Glib::RefPtr<Gio::Icon> get_cameras_icon();

} // namespace camera

class CameraGrouping : public SidebarGrouping {
public:
    static std::shared_ptr<CameraGrouping> create();
    std::optional<std::string> get_sidebar_tooltip() override { return std::nullopt; }
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override { return camera::get_cameras_icon(); }

private:
    CameraGrouping();
};

class CameraSidebarEntry : public SidebarSimplePageEntry {
public:
    static std::shared_ptr<CameraSidebarEntry> create(const std::shared_ptr<DiscoveredCamera> &camera);

    const std::string &get_uri() const { return uri_; }
    const std::shared_ptr<DiscoveredCamera> &get_camera() const { return camera_; }

    // The display name; "Camera" without one.
    std::string get_sidebar_name() override;
    // The camera's icon; the shared one without.
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override;

protected:
    Page *create_page() override;

private:
    explicit CameraSidebarEntry(const std::shared_ptr<DiscoveredCamera> &camera);
    std::shared_ptr<DiscoveredCamera> camera_;
    std::string uri_;
};

class CameraBranch : public SidebarBranch {
public:
    // With an entry for every camera already in the table; follows the table after.
    static std::shared_ptr<CameraBranch> create();
    ~CameraBranch() override;

    std::shared_ptr<CameraSidebarEntry> get_entry_for_camera(const std::shared_ptr<DiscoveredCamera> &camera) const;

    // By the sidebar names' collation, then by the URIs'.
    static int camera_comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b);

private:
    CameraBranch();
    void add_camera(const std::shared_ptr<DiscoveredCamera> &camera);
    void remove_camera(const std::shared_ptr<DiscoveredCamera> &camera);

    std::map<const DiscoveredCamera *, std::shared_ptr<CameraSidebarEntry>> entries_;
    sigc::connection added_;
    sigc::connection removed_;
};
