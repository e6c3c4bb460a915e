/*
 * Reads a camera's files into an import collection and reports progress and trouble to a view.
 * try_refreshing_camera runs refresh_camera, which opens the camera, walks its storages with
 * enumerate_files, replaces the collection's sources and fills them in load_previews. If the
 * camera is locked and mounted, the user may agree to unmount it, and on_unmounted then tries once
 * more. The scan handles pending events between files, so other code can run in the middle of it;
 * busy_ keeps a second scan out, and quitting_ stops the scan when the program ends.
 */
#include "camera/CameraScan.h"

#include <gtk/gtk.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/stock.h>

#include <cstdlib>
#include <cstring>

#include "AppWindow.h"
#include "Debug.h"
#include "VideoSupport.h"
#include "camera/CameraTable.h"
#include "camera/ImportSource.h"
#include "core/DataCollection.h"
#include "photos/PhotoFileFormat.h"
#include "photos/PhotoMetadata.h"
#include "util/Digest.h"
#include "util/ui.h"

static constexpr const char LOG_PREFIX[] = "ImportPage";

namespace {

constexpr const char UNMOUNT_FAILED[] = "Unable to unmount camera.  Try unmounting the camera from the file manager.";

// Frees a libgphoto2 list with its scope.
struct ListHolder {
    CameraList *list = nullptr;
    ~ListHolder() {
        if (list)
            gp_list_unref(list);
    }
};

// Runs the pending events; false when the program's main loop is quitting. Without
// a running main loop (a test that iterates the context itself) nothing quits.
bool spin_events() {
    bool going_on = spin_event_loop();
    return going_on || gtk_main_level() == 0;
}

// Shows nothing: the page the scan reported to is gone.
class NullScanView : public CameraScanView {
public:
    void error_message(const std::string &) override {}
    bool ask_unmount() override { return false; }
    void locked_warning() override {}
};

} // namespace

// ---- the view's defaults: the application window's dialogs ----

CameraScanView::~CameraScanView() = default;
void CameraScanView::progress_show(const std::string &, double) {}
void CameraScanView::progress_pulse() {}
void CameraScanView::progress_set(const std::string &, bool, double) {}
void CameraScanView::progress_hide() {}
void CameraScanView::set_page_message(const std::string &) {}
void CameraScanView::status_changed() {}

void CameraScanView::error_message(const std::string &text) {
    AppWindow::error_message(text);
}

bool CameraScanView::ask_unmount() {
    Gtk::MessageDialog dialog("Orvantello needs to unmount the camera from the filesystem in order to access it.  "
                              "Continue?",
                              false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true);
    if (AppWindow::has_instance())
        dialog.set_transient_for(*AppWindow::get_instance());
    dialog.set_title("Orvantello");
    dialog.add_button(Gtk::Stock::CANCEL, Gtk::RESPONSE_CANCEL);
    dialog.add_button("_Unmount", Gtk::RESPONSE_YES);
    return dialog.run() == Gtk::RESPONSE_YES;
}

void CameraScanView::locked_warning() {
    Gtk::MessageDialog dialog("The camera is locked by another application.  Orvantello can only access the camera "
                              "when it's unlocked.  Please close any other application using the camera and try "
                              "again.",
                              false, Gtk::MESSAGE_WARNING, Gtk::BUTTONS_OK, true);
    if (AppWindow::has_instance())
        dialog.set_transient_for(*AppWindow::get_instance());
    dialog.set_title("Orvantello");
    dialog.run();
}

// ---- the scan ----

std::shared_ptr<CameraScan> CameraScan::create(const GCamera &camera, const std::string &camera_name,
                                               const std::string &uri,
                                               const std::shared_ptr<ImportSourceCollection> &collection,
                                               const std::shared_ptr<CameraScanView> &view) {
    CHECK_OR_RETURN_VAL(camera != nullptr && collection != nullptr, nullptr);
    return std::shared_ptr<CameraScan>(new CameraScan(camera, camera_name, uri, collection, view));
}

// The view is held weakly so that the scan does not keep its page alive between runs; view_hold_
// takes a strong reference for the length of a refresh or an unmount.
CameraScan::CameraScan(GCamera camera, std::string camera_name, std::string uri,
                       std::shared_ptr<ImportSourceCollection> collection, std::weak_ptr<CameraScanView> view)
    : camera_(std::move(camera)), camera_name_(std::move(camera_name)), uri_(std::move(uri)),
      collection_(std::move(collection)), view_(std::move(view)) {}

// Gives the held view during a refresh or unmount, else the view if it still exists, else one that
// ignores everything and answers no to unmounting. The rest of the scan can therefore call it
// without a check.
CameraScanView &CameraScan::view() {
    if (view_hold_)
        return *view_hold_;
    if (auto view = view_.lock())
        return *view; // the caller's own reference keeps it for the call
    static auto *null_view = new NullScanView;
    return *null_view;
}

void CameraScan::set_status(bool busy, bool refreshed) {
    busy_ = busy;
    refreshed_ = refreshed;
    view().status_changed();
}

// refresh_error_ goes first because a scan cut short by a file-information error leaves
// refresh_result_ at GP_OK, which alone would give no message.
std::optional<std::string> CameraScan::get_refresh_message() const {
    if (refresh_error_)
        return refresh_error_;
    if (refresh_result_ != GP_OK)
        return gphoto_result_describe(refresh_result_);
    return std::nullopt;
}

// Does nothing once the camera has been read or while a scan or unmount is on. fail_on_lock is
// true on the retry after an unmount: a camera still locked then ends in an error instead of
// another question, which could repeat without end.
void CameraScan::try_refreshing_camera(bool fail_on_lock) {
    if (is_refreshed() || busy_)
        return;
    auto self = shared_from_this();
    switch (refresh_camera()) {
    case ImportPageRefreshResult::OK:
    case ImportPageRefreshResult::BUSY:
        // A scan cut short by a file-information error keeps what it gathered; the
        // user hears why the rest is missing.
        if (refresh_error_ && !quitting_)
            view().error_message("Unable to fetch previews from the camera:\n" + *get_refresh_message());
        break;
    case ImportPageRefreshResult::LIBRARY_ERROR:
        view().error_message("Unable to fetch previews from the camera:\n" +
                             get_refresh_message().value_or(std::string()));
        break;
    case ImportPageRefreshResult::LOCKED:
        if (fail_on_lock) {
            view().error_message(UNMOUNT_FAILED);
            break;
        }
        LOG_DEBUG("Checking if %s is mounted ...", uri_.c_str());
        // A lock with a mount behind it is put down to that mount and can be lifted by unmounting;
        // without one, another program is taken to hold the camera and the user has to close it.
        if (auto mount = CameraTable::get_devices().find_enclosing_mount(uri_)) {
            if (view().ask_unmount())
                unmount_camera(mount);
            else
                view().set_page_message("Please unmount the camera.");
        } else {
            view().locked_warning();
            view().set_page_message("Please close any other application using the camera.");
        }
        break;
    }
}

// Once camera_init has succeeded, camera_exit is reached whether the walk completes, stops on an
// error or is cut short by quitting. refresh_result_ carries the libgphoto2 outcome out of
// enumerate_files and decides the return value; quitting or a file-information error leaves it at
// GP_OK.
ImportPageRefreshResult CameraScan::refresh_camera() {
    auto self = shared_from_this();
    view_hold_ = view_.lock();
    auto &layer = GPhotoLayer::get();
    GPContext *context = import_page::spin_idle_context()->get_context();
    quitting_ = false;
    // Busy must be off here already: if camera_init reports a lock, the caller may go on to
    // unmount_camera, which refuses while busy_ is set.
    set_status(false, false);
    refresh_error_.reset();

    refresh_result_ = layer.camera_init(camera_.get(), context);
    if (refresh_result_ != GP_OK) {
        LOG_WARNING("Unable to initialize camera: %s", gphoto_result_describe(refresh_result_).c_str());
        view_hold_.reset();
        return refresh_result_ == GP_ERROR_IO_LOCK ? ImportPageRefreshResult::LOCKED
                                                   : ImportPageRefreshResult::LIBRARY_ERROR;
    }

    set_status(true, refreshed_);
    view().progress_show("Fetching photo information", 0.01);

    std::vector<std::shared_ptr<ImportSource>> list;
    CameraStorageInformation *storages = nullptr;
    int count = 0;
    refresh_result_ = layer.camera_get_storageinfo(camera_.get(), &storages, &count, context);
    std::free(storages);
    if (refresh_result_ == GP_OK) {
        // The storage's index serves as its fsid. A false return ends the whole walk, not just
        // this storage.
        for (int fsid = 0; fsid < count; ++fsid) {
            if (!enumerate_files(fsid, "/", list))
                break;
        }
    }

    // The old sources go only now, after the new list has been gathered and before load_previews
    // adds it, so no file appears twice.
    clear_all_import_sources();
    if (!quitting_)
        load_previews(list);

    view().progress_hide();
    int res = layer.camera_exit(camera_.get(), context);
    if (res != GP_OK)
        LOG_WARNING("Unable to unlock camera: %s", gphoto_result_describe(res).c_str());

    if (refresh_result_ == GP_OK) {
        set_status(false, true);
    } else {
        set_status(false, false);
        // load_previews has also run on the partial list of a failed walk; its sources are taken
        // out again, so a failed refresh leaves none behind.
        clear_all_import_sources();
    }
    view_hold_.reset();

    if (refresh_result_ == GP_ERROR_IO_LOCK)
        return ImportPageRefreshResult::LOCKED;
    if (refresh_result_ != GP_OK)
        return ImportPageRefreshResult::LIBRARY_ERROR;
    return ImportPageRefreshResult::OK;
}

// Appends the sources under dir to list, files first, then each subfolder by recursion. True means
// carry on, even if this folder was skipped; false stops the walk at every level up to
// refresh_camera, with the reason in refresh_result_, refresh_error_ or quitting_.
bool CameraScan::enumerate_files(int fsid, const std::string &dir, std::vector<std::shared_ptr<ImportSource>> &list) {
    auto &layer = GPhotoLayer::get();
    GPContext *context = import_page::spin_idle_context()->get_context();
    auto fulldir = import_page::get_fulldir(camera_.get(), camera_name_, fsid, dir);
    if (!fulldir) {
        LOG_WARNING("Skipping enumerating %s: invalid folder name", dir.c_str());
        return true;
    }

    ListHolder files;
    refresh_result_ = gp_list_new(&files.list);
    if (refresh_result_ != GP_OK) {
        files.list = nullptr;
        LOG_WARNING("Unable to create file list: %s", gphoto_result_describe(refresh_result_).c_str());
        return false;
    }
    refresh_result_ = layer.folder_list_files(camera_.get(), fulldir->c_str(), files.list, context);
    if (refresh_result_ != GP_OK) {
        LOG_WARNING("Unable to list files in %s: %s", fulldir->c_str(),
                    gphoto_result_describe(refresh_result_).c_str());
        // Reset so that one unreadable folder is skipped, its subfolders with it, and does not
        // fail the whole refresh.
        refresh_result_ = GP_OK;
        return true;
    }

    int file_count = gp_list_count(files.list);
    for (int i = 0; i < file_count; ++i) {
        const char *name = nullptr;
        refresh_result_ = gp_list_get_name(files.list, i, &name);
        if (refresh_result_ != GP_OK || !name) {
            LOG_WARNING("Unable to get the name of file %d in %s: %s", i, fulldir->c_str(),
                        gphoto_result_describe(refresh_result_).c_str());
            // A null name with GP_OK would otherwise pass for a successful refresh, so it is
            // turned into an error.
            if (refresh_result_ == GP_OK)
                refresh_result_ = GP_ERROR;
            return false;
        }
        std::string filename = name;
        CameraFileInfo info;
        try {
            if (!gphoto::get_info(*import_page::spin_idle_context(), camera_.get(), *fulldir, filename, info)) {
                LOG_WARNING("Skipping import of %s/%s: name too long", fulldir->c_str(), filename.c_str());
                continue;
            }
        } catch (const GPhotoError &err) {
            LOG_WARNING("Error while enumerating files in %s: %s", fulldir->c_str(), err.what().c_str());
            // refresh_result_ stays GP_OK here, so the sources gathered before this file are still
            // previewed and kept.
            refresh_error_ = err.what();
            return false;
        }
        // Without this flag info.file.type holds no valid type. The test comes before the video
        // check, so a video without it is skipped too.
        if (!(info.file.fields & GP_FILE_INFO_TYPE)) {
            LOG_MESSAGE("Skipping %s/%s: No file (file=%02Xh)", fulldir->c_str(), filename.c_str(),
                        static_cast<unsigned>(info.file.fields));
            continue;
        }
        uint64_t size = (info.file.fields & GP_FILE_INFO_SIZE) ? info.file.size : 0;
        int64_t mtime = (info.file.fields & GP_FILE_INFO_MTIME) ? static_cast<int64_t>(info.file.mtime) : 0;
        std::shared_ptr<ImportSource> source;
        // Videos are told by name alone; for photos the camera's type goes first, and the file
        // extension is asked only when that type is not known.
        if (VideoReader::is_supported_video_filename(filename)) {
            source = VideoImportSource::create(camera_name_, camera_, fsid, dir, filename, size, mtime);
        } else {
            PhotoFileFormat format = photo_file_format::from_gphoto_type(info.file.type);
            if (format == PhotoFileFormat::UNKNOWN)
                format = photo_file_format::get_by_basename_extension(filename);
            if (format == PhotoFileFormat::UNKNOWN) {
                LOG_MESSAGE("Skipping %s/%s: Not a supported file extension (%s)", fulldir->c_str(), filename.c_str(),
                            info.file.type);
                continue;
            }
            source = PhotoImportSource::create(camera_name_, camera_, fsid, dir, filename, size, mtime, format);
        }
        list.push_back(source);
        view().progress_pulse();
        // Handling events after each file keeps the window responsive during a long walk. Quitting
        // returns false with refresh_result_ at GP_OK, and refresh_camera then skips the previews.
        if (!spin_events()) {
            quitting_ = true;
            return false;
        }
    }

    ListHolder folders;
    refresh_result_ = gp_list_new(&folders.list);
    if (refresh_result_ != GP_OK) {
        folders.list = nullptr;
        LOG_WARNING("Unable to create folder list: %s", gphoto_result_describe(refresh_result_).c_str());
        return false;
    }
    refresh_result_ = layer.folder_list_folders(camera_.get(), fulldir->c_str(), folders.list, context);
    if (refresh_result_ != GP_OK) {
        LOG_WARNING("Unable to list folders in %s: %s", fulldir->c_str(),
                    gphoto_result_describe(refresh_result_).c_str());
        // The files of this folder are already in list and stay there; only its subfolders are
        // given up.
        refresh_result_ = GP_OK;
        return true;
    }
    int folder_count = gp_list_count(folders.list);
    for (int j = 0; j < folder_count; ++j) {
        const char *name = nullptr;
        refresh_result_ = gp_list_get_name(folders.list, j, &name);
        if (refresh_result_ != GP_OK || !name) {
            LOG_WARNING("Unable to get name of folder %d: %s", j, gphoto_result_describe(refresh_result_).c_str());
            if (refresh_result_ == GP_OK)
                refresh_result_ = GP_ERROR;
            return false;
        }
        if (!enumerate_files(fsid, import_page::append_path(dir, name), list))
            return false;
    }
    return true;
}

// Either fetch may fail without losing the source: it is then added with null metadata or an empty
// preview. A source joins the collection only after its update, so whoever hears of the addition
// finds it filled in.
void CameraScan::load_previews(const std::vector<std::shared_ptr<ImportSource>> &list) {
    const auto &context = *import_page::spin_idle_context();
    size_t loaded = 0;
    for (const auto &source : list) {
        auto fulldir = source->get_fulldir();
        if (!fulldir) {
            LOG_WARNING("Skipping loading preview of %s: invalid folder name", source->to_string().c_str());
            continue;
        }
        const std::string &filename = source->get_filename();
        // The fraction counts the sources done: with 4 in the list, the third shows 0.5 before its
        // fetch and 0.75 after. A source skipped above is not counted, so the bar may then end
        // below 1.
        view().progress_set("Fetching preview for " + source->get_name(), true,
                            list.empty() ? 0.0 : double(loaded) / double(list.size()));
        bool is_video = VideoReader::is_supported_video_filename(filename);
        std::shared_ptr<PhotoMetadata> metadata;
        if (!is_video) {
            try {
                metadata = gphoto::load_metadata(context, camera_.get(), *fulldir, filename);
            } catch (const Glib::Error &err) {
                LOG_WARNING("Unable to fetch metadata for %s/%s: %s", fulldir->c_str(), filename.c_str(),
                            err.what().c_str());
            }
        }
        gphoto::Preview preview;
        try {
            preview = gphoto::load_preview(context, camera_.get(), *fulldir, filename);
        } catch (const Glib::Error &err) {
            preview = gphoto::Preview();
            if (!is_video)
                LOG_WARNING("Unable to fetch preview for %s/%s: %s", fulldir->c_str(), filename.c_str(),
                            err.what().c_str());
        }
        std::optional<std::string> md5;
        // The digest covers effective_length bytes of the raw preview, which need not be the whole
        // buffer; without an image there is no digest.
        if (preview.image && !preview.raw.empty())
            md5 = md5_binary(preview.raw.data(), preview.effective_length);

        if (auto video = std::dynamic_pointer_cast<VideoImportSource>(source))
            video->update(preview.image);
        else if (auto photo = std::dynamic_pointer_cast<PhotoImportSource>(source))
            photo->update(preview.image, md5, metadata);

        collection_->add(source);
        ++loaded;
        view().progress_set("Fetching preview for " + source->get_name(), true, double(loaded) / double(list.size()));
        if (!spin_events()) {
            quitting_ = true;
            break;
        }
    }
}

void CameraScan::clear_all_import_sources() {
    auto marker = collection_->start_marking();
    DataObjectList all;
    for (const auto &object : collection_->get_all())
        all.push_back(object);
    marker->mark_many(all);
    collection_->destroy_marked(marker, false);
}

// Starts an unmount and returns without waiting for it; false when busy or without a mount. The
// outcome arrives in two ways: the mount's unmounted signal leads to on_unmounted, which scans
// again, and the end of the call leads to on_unmount_finished, which acts only on failure.
bool CameraScan::unmount_camera(const Glib::RefPtr<Gio::Mount> &mount) {
    if (busy_)
        return false;
    CHECK_OR_RETURN_VAL(mount, false);
    // The signal handler below captures a plain this, so this reference keeps the scan alive until
    // one of the two handlers drops it.
    unmount_hold_ = shared_from_this();
    if (auto view = view_.lock())
        view_hold_ = view;
    set_status(true, false);
    view().progress_show("Unmounting...", 0.0);
    unmounted_ = mount->signal_unmounted().connect([this]() { ORV_GUARDED_VOID(on_unmounted();); });
    LOG_DEBUG("Unmounting camera ...");
    // The callback may come after on_unmounted has dropped unmount_hold_, so it needs a reference
    // of its own. The mount is captured because unmount_finish must be called on it.
    auto self = shared_from_this();
    mount->unmount(
        [self, mount](const Glib::RefPtr<Gio::AsyncResult> &result) {
            ORV_GUARDED_VOID(self->on_unmount_finished(result, mount););
        },
        Gio::MOUNT_UNMOUNT_NONE);
    return true;
}

void CameraScan::on_unmount_finished(const Glib::RefPtr<Gio::AsyncResult> &result,
                                     const Glib::RefPtr<Gio::Mount> &mount) {
    LOG_DEBUG("Async unmount finished");
    try {
        // Throws when the unmount failed. After a success nothing is left to do here, as
        // on_unmounted does the rest.
        mount->unmount_finish(result);
    } catch (const Glib::Error &err) {
        view().error_message(UNMOUNT_FAILED);
        // Cut here so that a later unmount by other means does not start a scan.
        unmounted_.disconnect();
        set_status(false, refreshed_);
        view().progress_hide();
        view_hold_.reset();
        unmount_hold_.reset();
    }
}

void CameraScan::on_unmounted() {
    LOG_DEBUG("on_unmounted");
    unmounted_.disconnect();
    auto self = shared_from_this();
    // Busy has to be cleared first, as try_refreshing_camera returns at once while it is set.
    set_status(false, refreshed_);
    view().progress_hide();
    try_refreshing_camera(true);
    view_hold_.reset();
    unmount_hold_.reset();
}
