// The page of one camera: a grid of the photos and videos on the camera with
// filters, from which the user imports the selected or all files into the library
// and may then delete the imported files from the camera. The first time the page
// is shown it scans the camera (CameraScan).
#pragma once

#include <giomm/icon.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/progressbar.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BatchImport.h"
#include "Page.h"
#include "SearchFilter.h"
#include "camera/CameraScan.h"
#include "camera/GPhoto.h"

class CameraViewTracker;
class DataView;
using DataViewList = std::vector<std::shared_ptr<DataView>>;
class ImportSourceCollection;
class ImportPageScanView;

// The filter of the page's search bar: text and media type.
class ImportPageImportPageSearchViewFilter : public SearchViewFilter {
public:
    SearchFilterCriteria get_criteria() override { return SearchFilterCriteria::TEXT | SearchFilterCriteria::MEDIA; }
    bool predicate(const DataView &view) override;
};

// Passes the camera files that are not already in the library.
class ImportPageHideImportedViewFilter : public ViewFilter {
public:
    bool predicate(const DataView &view) override;
};

class ImportPage : public CheckerboardPage {
public:
    // Where the page's runs go: by default the library window's import queue (and
    // the window shows it); without a window the page starts the run itself.
    using Enqueue = std::function<void(const std::shared_ptr<BatchImport> &)>;
    static void set_enqueue(Enqueue enqueue);

    ~ImportPage() override;

    const GCamera &get_camera() const { return camera_; }
    const std::string &get_uri() const { return uri_; }
    bool is_busy() const { return scan_->is_busy(); }
    bool is_refreshed() const { return scan_->is_refreshed(); }
    std::optional<std::string> get_refresh_message() const { return scan_->get_refresh_message(); }
    bool unmount_camera(const Glib::RefPtr<Gio::Mount> &mount) { return scan_->unmount_camera(mount); }
    const std::shared_ptr<CameraScan> &get_scan() const { return scan_; }
    const std::shared_ptr<ImportSourceCollection> &get_collection() const { return collection_; }
    Gtk::CheckButton &get_hide_imported_button() { return hide_imported_; }
    Gtk::ProgressBar &get_progress_bar() { return progress_bar_; }

    // Imports the views' camera files (those already in the library are reported).
    void import(const DataViewList &views);
    // The report of a finished import, with the question whether to delete the
    // imported files from the camera; on yes, exactly the camera files of the
    // camera jobs' successful results are deleted.
    void import_reporter(const std::shared_ptr<ImportManifest> &manifest);
    // The question for the successful results: photos, videos, both or files.
    static std::string delete_question(const BatchImportResultList &succeeded);
    // Deletes the camera files of the successful camera jobs; gives how many stayed.
    int delete_imported(const BatchImportResultList &succeeded);

    void switched_to() override;
    void set_display_titles(bool display) override;
    std::string get_view_empty_message() override { return ""; }
    std::shared_ptr<SearchViewFilter> get_search_view_filter() override { return search_filter_; }
    std::shared_ptr<CoreViewTracker> get_view_tracker() override;

    // Updates the actions and the hide-imported button from the flags and views.
    void on_view_changed();

protected:
    ImportPage(const GCamera &camera, const std::string &uri, const std::string &display_name,
               const Glib::RefPtr<Gio::Icon> &icon);
    friend class Page;

    void init_collect_ui_filenames(std::vector<std::string> &ui_filenames) override;
    std::vector<ActionEntry> init_collect_action_entries() override;
    std::vector<ToggleActionEntry> init_collect_toggle_action_entries() override;
    void init_actions(int selected_count, int count) override;
    void post_init() override;

private:
    void on_hide_imported();
    // Deletes the library copy of a failed job's file.
    static void on_import_job_failed(const std::shared_ptr<BatchImportResult> &result);
    static void unlock_camera(const GCamera &camera);
    void close_import();

    GCamera camera_;
    std::string uri_;
    Glib::RefPtr<Gio::Icon> icon_;
    std::shared_ptr<ImportSourceCollection> collection_;
    std::shared_ptr<CameraViewTracker> tracker_;
    std::shared_ptr<ImportPageImportPageSearchViewFilter> search_filter_;
    std::shared_ptr<ImportPageHideImportedViewFilter> hide_imported_filter_;
    std::shared_ptr<ImportPageScanView> scan_view_;
    std::shared_ptr<CameraScan> scan_;
    Gtk::CheckButton hide_imported_;
    Gtk::ProgressBar progress_bar_;
    std::vector<sigc::connection> connections_;
    // Lets a run that outlives the page see that the page is gone.
    std::shared_ptr<ImportPage *> alive_ = std::make_shared<ImportPage *>(this);
};
