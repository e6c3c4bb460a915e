// The part of a camera's import page that reads the camera: the first time the
// page is shown it locks the camera, walks every storage, reads each file's
// information, Exif data and preview, and fills the page's file collection. A
// camera the desktop has mounted is unmounted first, with the user's consent.
//
// What the scan shows (progress, dialogs, the page message) goes through
// CameraScanView, which the page implements over its toolbar and window.
#pragma once

#include <giomm/asyncresult.h>
#include <giomm/mount.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera/GPhoto.h"

class ImportSource;
class ImportSourceCollection;

enum class ImportPageRefreshResult { OK = 0, BUSY = 1, LOCKED = 2, LIBRARY_ERROR = 3 };

class CameraScanView {
public:
    virtual ~CameraScanView();
    // The progress bar: shown with a text, a fraction and a pulse step; pulsed;
    // its text and fraction changed (ellipsized in the middle when asked); hidden.
    virtual void progress_show(const std::string &text, double pulse_step);
    virtual void progress_pulse();
    virtual void progress_set(const std::string &text, bool ellipsize, double fraction);
    virtual void progress_hide();
    // Modal dialogs over the application window.
    virtual void error_message(const std::string &text);
    // True for "_Unmount".
    virtual bool ask_unmount();
    virtual void locked_warning();
    virtual void set_page_message(const std::string &text);
    // The busy and refreshed flags changed: the page updates its actions.
    virtual void status_changed();
};

class CameraScan : public std::enable_shared_from_this<CameraScan> {
public:
    static std::shared_ptr<CameraScan> create(const GCamera &camera, const std::string &camera_name,
                                              const std::string &uri,
                                              const std::shared_ptr<ImportSourceCollection> &collection,
                                              const std::shared_ptr<CameraScanView> &view);

    bool is_busy() const { return busy_; }
    bool is_refreshed() const { return refreshed_ && !busy_; }
    void set_status(bool busy, bool refreshed);
    // Busy or not, refreshed unchanged (an import).
    void set_busy(bool busy) { set_status(busy, refreshed_); }
    // The text of the last file-information error; else "%s (%d)" for a non-zero
    // refresh result; else nullopt.
    std::optional<std::string> get_refresh_message() const;

    // Scans unless refreshed or busy, and acts on the outcome.
    void try_refreshing_camera(bool fail_on_lock);
    ImportPageRefreshResult refresh_camera();
    // Adds the files of one folder and its sub-folders; false to stop the scan.
    bool enumerate_files(int fsid, const std::string &dir, std::vector<std::shared_ptr<ImportSource>> &list);
    void load_previews(const std::vector<std::shared_ptr<ImportSource>> &list);
    // Empties the file collection without deleting anything on the camera.
    void clear_all_import_sources();
    // Starts unmounting the mount; false, doing nothing, while busy.
    bool unmount_camera(const Glib::RefPtr<Gio::Mount> &mount);

    const GCamera &get_camera() const { return camera_; }
    const std::string &get_camera_name() const { return camera_name_; }
    const std::string &get_uri() const { return uri_; }
    const std::shared_ptr<ImportSourceCollection> &get_collection() const { return collection_; }

private:
    CameraScan(GCamera camera, std::string camera_name, std::string uri,
               std::shared_ptr<ImportSourceCollection> collection, std::weak_ptr<CameraScanView> view);
    // The view, or one that shows nothing once the page is gone.
    CameraScanView &view();
    void on_unmount_finished(const Glib::RefPtr<Gio::AsyncResult> &result, const Glib::RefPtr<Gio::Mount> &mount);
    void on_unmounted();

    GCamera camera_;
    std::string camera_name_;
    std::string uri_;
    std::shared_ptr<ImportSourceCollection> collection_;
    // The page that shows the scan; held during a scan and an unmount, so that a
    // page dropped meanwhile (its camera unplugged) outlives them.
    std::weak_ptr<CameraScanView> view_;
    std::shared_ptr<CameraScanView> view_hold_;
    bool busy_ = false;
    bool refreshed_ = false;
    int refresh_result_ = GP_OK;
    std::optional<std::string> refresh_error_;
    // The scan ended because the main loop is quitting.
    bool quitting_ = false;
    sigc::connection unmounted_;
    // Held during an unmount, so that a page dropped meanwhile outlives it.
    std::shared_ptr<CameraScan> unmount_hold_;
};
