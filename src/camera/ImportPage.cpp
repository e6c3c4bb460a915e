/*
 * Shows one camera's photos and videos as a page and imports them into the library. The scan and
 * the view share a source collection: the view wraps its sources as previews, and the scan's state
 * together with the view's counts decides which actions can be used. An import locks the camera,
 * turns the chosen previews into jobs and hands them over as a batch, whose callbacks report the
 * result, offer to delete the imported files and unlock the camera. A scan or batch can outlast
 * the page, so they reach it through scan_view_ and alive_, which stop leading to it once it is
 * destroyed.
 */
#include "camera/ImportPage.h"

#include <glib/gi18n-lib.h>
#include <gtkmm/separatortoolitem.h>
#include <gtkmm/toggleaction.h>
#include <gtkmm/toggletoolbutton.h>
#include <gtkmm/toolbutton.h>

#include <algorithm>

#include "AppWindow.h"
#include "Config.h"
#include "Debug.h"
#include "Dialogs.h"
#include "ImportUI.h"
#include "MediaDataRepresentation.h"
#include "Photo.h"
#include "VideoSupport.h"
#include "camera/CameraImportJob.h"
#include "camera/ImportSource.h"
#include "core/Alteration.h"
#include "core/DataView.h"
#include "core/ViewCollection.h"
#include "library/LibraryWindow.h"
#include "util/String.h"

static constexpr const char LOG_PREFIX[] = "ImportPage";

namespace {

// Null until set_enqueue() is first called. It may also point to an empty function, so import()
// tests both before it calls the hook.
ImportPage::Enqueue *enqueue_hook = nullptr;

// Gives the sources of the monitored collection their form on the page. The hide filter and
// import() later cast the views back to ImportPreview to ask whether they are already imported.
class ImportPageImportViewManager : public ViewManager {
public:
    std::shared_ptr<DataView> create_view(const std::shared_ptr<DataSource> &source) override {
        return ImportPreview::create(std::dynamic_pointer_cast<ImportSource>(source));
    }
};

// Builds a list with its own references in the order of the given objects, so an import does not
// walk a view that changes while events are handled.
DataViewList views_of(const DataSet::View &objects) {
    DataViewList views;
    for (const auto &object : objects)
        if (auto view = std::dynamic_pointer_cast<DataView>(object))
            views.push_back(view);
    return views;
}

// Gives null for a view whose source is of another kind.
std::shared_ptr<ImportSource> import_source_of(const DataView &view) {
    return std::dynamic_pointer_cast<ImportSource>(view.get_source());
}

} // namespace

// The page's side of the scan: its toolbar's progress bar, its message and the
// dialogs. Once the page is gone it shows nothing, so that a scan or an unmount
// running when the camera's entry is dropped ends on its own objects.
class ImportPageScanView : public CameraScanView {
public:
    // The page is not owned; its destructor calls forget_page(), after which the scan may keep
    // this object and call it without effect.
    explicit ImportPageScanView(ImportPage *page) : page_(page) {}
    void forget_page() { page_ = nullptr; }

    void progress_show(const std::string &text, double pulse_step) override {
        if (!page_)
            return;
        auto &bar = page_->get_progress_bar();
        // Ellipsizing and fraction are set back here because an earlier progress_set may have left
        // other values in the same bar.
        bar.set_ellipsize(Pango::ELLIPSIZE_NONE);
        bar.set_text(text);
        bar.set_fraction(0.0);
        bar.set_pulse_step(pulse_step);
        bar.show();
    }
    void progress_pulse() override {
        if (page_)
            page_->get_progress_bar().pulse();
    }
    void progress_set(const std::string &text, bool ellipsize, double fraction) override {
        if (!page_)
            return;
        auto &bar = page_->get_progress_bar();
        bar.set_ellipsize(ellipsize ? Pango::ELLIPSIZE_MIDDLE : Pango::ELLIPSIZE_NONE);
        bar.set_text(text);
        // GTK's progress fraction runs from 0 to 1, so a count that overshoots its estimate, say
        // 1.02, is shown as a full bar.
        bar.set_fraction(std::clamp(fraction, 0.0, 1.0));
    }
    void progress_hide() override {
        if (!page_)
            return;
        auto &bar = page_->get_progress_bar();
        bar.set_ellipsize(Pango::ELLIPSIZE_NONE);
        // Text and fraction are cleared before hiding, so the next use does not start with the
        // last operation's values.
        bar.set_text("");
        bar.set_fraction(0.0);
        bar.hide();
    }
    void error_message(const std::string &text) override {
        if (page_)
            CameraScanView::error_message(text);
    }
    // Without a page the question is not shown and the answer is false, as if the unmount had been
    // declined.
    bool ask_unmount() override { return page_ && CameraScanView::ask_unmount(); }
    void locked_warning() override {
        if (page_)
            CameraScanView::locked_warning();
    }
    void set_page_message(const std::string &text) override {
        if (page_)
            page_->set_page_message(text);
    }
    void status_changed() override {
        // The scan's busy and refreshed states feed the action sensitivities, which have to be
        // worked out again when either changes.
        if (page_)
            page_->on_view_changed();
    }

private:
    // Null once the page is gone; each method that uses it tests it first.
    ImportPage *page_;
};

// ---- filters ----

bool ImportPageImportPageSearchViewFilter::predicate(const DataView &view) {
    // A view has to pass two tests in turn, media type and text; each applies only when its
    // criteria bit is set.
    auto source = import_source_of(view);
    if (!source)
        return false;
    SearchFilterCriteria criteria = get_criteria();
    if ((criteria & SearchFilterCriteria::MEDIA) != SearchFilterCriteria::NONE && filter_by_media_type()) {
        if (std::dynamic_pointer_cast<VideoImportSource>(source)) {
            if (!get_show_media_video())
                return false;
        } else if (auto photo = std::dynamic_pointer_cast<PhotoImportSource>(source)) {
            // A RAW file shows when either photos or RAW files are wanted, other photos only when
            // photos are. With photos off and RAW on, the RAW file stays and a JPEG is hidden.
            if (photo->get_file_format() == PhotoFileFormat::RAW) {
                if (!get_show_media_photos() && !get_show_media_raw())
                    return false;
            } else if (!get_show_media_photos()) {
                return false;
            }
        }
    }
    if ((criteria & SearchFilterCriteria::TEXT) == SearchFilterCriteria::NONE)
        return true;
    // With the text criterion on, a source without keywords is hidden even before a search word is
    // looked at.
    auto keywords = source->get_indexable_keywords();
    if (!keywords || keywords->empty())
        return false;
    // All words must occur, each as a plain substring: "cat" is also found inside "concatenate".
    for (const auto &word : get_search_filter_words())
        if (keywords->find(word) == std::string::npos)
            return false;
    return true;
}

bool ImportPageHideImportedViewFilter::predicate(const DataView &view) {
    auto *preview = dynamic_cast<const ImportPreview *>(&view);
    // A view that is not an ImportPreview has no imported state and stays visible.
    return !preview || !preview->is_already_imported();
}

// ---- the page ----

void ImportPage::set_enqueue(Enqueue enqueue) {
    // The function object is allocated once; later calls replace its content, and an empty
    // function brings back the default way of queueing.
    if (!enqueue_hook)
        enqueue_hook = new Enqueue;
    *enqueue_hook = std::move(enqueue);
}

ImportPage::ImportPage(const GCamera &camera, const std::string &uri, const std::string &display_name,
                       const Glib::RefPtr<Gio::Icon> &icon)
    : CheckerboardPage("Camera"), camera_(camera), uri_(uri), icon_(icon),
      collection_(ImportSourceCollection::create("ImportSources for " + uri)),
      search_filter_(std::make_shared<ImportPageImportPageSearchViewFilter>()),
      hide_imported_filter_(std::make_shared<ImportPageHideImportedViewFilter>()),
      scan_view_(std::make_shared<ImportPageScanView>(this)) {
    // The tracker and the scan are created in the body, the scan after the scan view it reports
    // to. Until scan_ is set, on_view_changed() treats the camera as not refreshed.
    tracker_ = CameraViewTracker::create(get_view());
    set_page_name(display_name);
    import_page::null_context();
    import_page::spin_idle_context();
    scan_ = CameraScan::create(camera_, display_name, uri_, collection_, scan_view_);

    // From here on, sources in the collection appear in the view as previews made by the manager.
    get_view()->monitor_source_collection(collection_, std::make_shared<ImportPageImportViewManager>());
    // Orders by exposure time, the sign of the difference being the result: times 1000 and 1060
    // give -60, so the older one comes first. Both sources are used without a null test, which
    // relies on the view holding import sources only.
    get_view()->set_comparator(
        [](const std::shared_ptr<DataObject> &a, const std::shared_ptr<DataObject> &b) -> int64_t {
            auto sa = import_source_of(static_cast<const DataView &>(*a));
            auto sb = import_source_of(static_cast<const DataView &>(*b));
            return sa->get_exposure_time() - sb->get_exposure_time();
        },
        [](const std::shared_ptr<DataObject> &, const std::shared_ptr<Alteration> &alteration) {
            // The second function names the alterations that affect the order; a change to any
            // other detail does not ask for a new sort.
            return alteration && alteration->has_detail("metadata", "exposure-time");
        });

    // The lambdas hold the bare page pointer, so their connections are kept for the destructor to
    // cut.
    auto changed = [this](const DataObjectList &) { on_view_changed(); };
    connections_.push_back(get_view()->signal_items_state_changed().connect(changed));
    connections_.push_back(get_view()->signal_items_visibility_changed().connect(changed));
    connections_.push_back(get_view()->signal_contents_altered().connect(
        [this](const DataObjectList *, const DataObjectList *) { on_view_changed(); }));
    auto media_changed = [this](const DataObjectList *, const DataObjectList *) {
        search_filter_->signal_refresh().emit();
    };
    // Either library collection may be absent; the page then does without the refresh that its
    // changes would cause.
    if (library_photo_global)
        connections_.push_back(library_photo_global->signal_contents_altered().connect(media_changed));
    if (video_global)
        connections_.push_back(video_global->signal_contents_altered().connect(media_changed));
}

ImportPage::~ImportPage() {
    // The library's collections can go on emitting after the page is gone, and their handlers
    // would then use a destroyed object.
    for (auto &connection : connections_)
        connection.disconnect();
    // The scan may still share the view object, so the view is told to drop the page instead of
    // being relied on to die with it.
    scan_view_->forget_page();
}

std::shared_ptr<CoreViewTracker> ImportPage::get_view_tracker() {
    return tracker_;
}

void ImportPage::init_collect_ui_filenames(std::vector<std::string> &ui_filenames) {
    CheckerboardPage::init_collect_ui_filenames(ui_filenames);
    ui_filenames.push_back("import.ui");
}

std::vector<ActionEntry> ImportPage::init_collect_action_entries() {
    auto entries = CheckerboardPage::init_collect_action_entries();
    entries.push_back({"FileMenu", "", _("_File"), "", "", nullptr});
    // The selection is read when the action is activated, not when the entries are collected.
    entries.push_back({"ImportSelected", "orvantello-import", _("Import _Selected"), "",
                       _("Import the selected photos into your library"),
                       [this] { import(views_of(get_view()->get_selected())); }});
    entries.push_back({"ImportAll", "orvantello-import-all", _("Import _All"), "",
                       _("Import all the photos into your library"),
                       [this] { import(views_of(get_view()->get_all())); }});
    entries.push_back({"EditMenu", "", _("_Edit"), "", "", nullptr});
    entries.push_back({"ViewMenu", "", _("_View"), "", "", nullptr});
    entries.push_back({"HelpMenu", "", _("_Help"), "", "", nullptr});
    return entries;
}

std::vector<ToggleActionEntry> ImportPage::init_collect_toggle_action_entries() {
    auto entries = CheckerboardPage::init_collect_toggle_action_entries();
    ToggleActionEntry titles;
    titles.name = "ViewTitle";
    titles.label = _("_Titles");
    titles.accelerator = "<Ctrl><Shift>T";
    titles.tooltip = _("Display the title of each photo");
    // The starting state comes from the saved setting, so the menu item agrees with the titles
    // that switched_to() applies.
    titles.is_active = Config::get_instance()->get_display_photo_titles();
    titles.callback = [this] {
        auto action = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(get_action("ViewTitle"));
        if (!action)
            return;
        bool display = action->get_active();
        // The qualified call bypasses this page's own override, which would set the action that is
        // just being toggled.
        CheckerboardPage::set_display_titles(display);
        Config::get_instance()->set_display_photo_titles(display);
    };
    entries.push_back(titles);
    return entries;
}

void ImportPage::init_actions(int selected_count, int count) {
    // Sensitivities come from the scan and the view, not from the two counts passed in, which go
    // on to the base class.
    on_view_changed();
    set_action_important("ImportSelected", true);
    set_action_important("ImportAll", true);
    CheckerboardPage::init_actions(selected_count, count);
}

void ImportPage::post_init() {
    CheckerboardPage::post_init();
    init_item_context_menu("/ImportContextMenu");
    init_page_context_menu("/ImportContextMenu");
    init_toolbar("/ImportToolbar");
    Gtk::Toolbar *toolbar = get_toolbar();
    // Without a toolbar there is nowhere to put the controls, so the rest of the set-up is
    // skipped.
    if (!toolbar)
        return;
    auto *hide_item = Gtk::manage(new Gtk::ToolItem());
    hide_item->set_is_important(true);
    hide_imported_.set_label(_("Hide photos already imported"));
    hide_imported_.set_tooltip_text(_("Only display photos that have not been imported"));
    // The box starts insensitive; on_view_changed() enables it once the scan has refreshed and
    // found something.
    hide_imported_.set_sensitive(false);
    hide_imported_.set_active(false);
    // Connected after the starting state is set, so the set-up itself does not install or remove
    // the filter.
    hide_imported_.signal_clicked().connect([this] { on_hide_imported(); });
    hide_item->add(hide_imported_);
    toolbar->append(*hide_item);
    auto *gap = Gtk::manage(new Gtk::SeparatorToolItem());
    gap->set_draw(false);
    toolbar->append(*gap);
    auto *progress_item = Gtk::manage(new Gtk::ToolItem());
    progress_item->set_expand(true);
    progress_bar_.set_orientation(Gtk::PROGRESS_LEFT_TO_RIGHT);
    // Keeps the show_all() calls below from revealing an idle bar; the scan view shows it
    // explicitly when there is progress.
    progress_bar_.set_no_show_all(true);
    progress_bar_.hide();
    progress_item->add(progress_bar_);
    toolbar->append(*progress_item);
    if (auto search = get_common_action("CommonDisplaySearchbar", false)) {
        auto *search_button = Gtk::manage(new Gtk::ToggleToolButton());
        // Tying the button to the action makes it follow the action's state and sensitivity, so no
        // handler of its own is needed. The import buttons below work the same way.
        gtk_activatable_set_related_action(GTK_ACTIVATABLE(search_button->gobj()), search->gobj());
        toolbar->append(*search_button);
    }
    toolbar->append(*Gtk::manage(new Gtk::SeparatorToolItem()));
    // Both names must be among the entries of init_collect_action_entries(), because the action
    // looked up is used without a null test.
    for (const char *name : {"ImportSelected", "ImportAll"}) {
        auto *button = Gtk::manage(new Gtk::ToolButton());
        gtk_activatable_set_related_action(GTK_ACTIVATABLE(button->gobj()), get_action(name)->gobj());
        toolbar->append(*button);
    }
    toolbar->show_all();
    show_all();
    // Run last, when the controls exist, so that the hide box and both buttons start with the
    // sensitivities of the present scan state.
    on_view_changed();
}

void ImportPage::switched_to() {
    // Titles may have been switched on another page in the meantime, so the saved setting is
    // applied again on each visit.
    CheckerboardPage::set_display_titles(Config::get_instance()->get_display_photo_titles());
    CheckerboardPage::switched_to();
    scan_->try_refreshing_camera(false);
    // The library may have gained or lost files while another page was shown, so the hide filter
    // is asked to judge the previews afresh.
    hide_imported_filter_->signal_refresh().emit();
}

void ImportPage::set_display_titles(bool display) {
    CheckerboardPage::set_display_titles(display);
    // Setting the action active can run its callback, which also saves the setting; the callback
    // calls the base method directly, so the two do not call each other in a loop.
    if (auto action = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(get_action("ViewTitle")))
        action->set_active(display);
}

// Called after changes of the view and of the scan state. For example, an idle, refreshed camera
// with 12 visible items and none selected allows Import All but not Import Selected; while busy,
// all four controls are off.
void ImportPage::on_view_changed() {
    bool busy = scan_ && scan_->is_busy();
    bool refreshed = scan_ && scan_->is_refreshed();
    const auto &view = get_view();
    set_action_sensitive("ImportSelected", !busy && refreshed && view->get_selected_count() > 0);
    set_action_sensitive("ImportAll", !busy && refreshed && view->get_count() > 0);
    // The unfiltered count is needed here: when all items are imported and hidden, the visible
    // count is 0, and the box must still respond so that the filter can be taken off.
    hide_imported_.set_sensitive(!busy && refreshed && view->get_unfiltered_count() > 0);
    set_common_action_sensitive("CommonSelectAll", !busy && view->get_count() > 0);
}

void ImportPage::on_hide_imported() {
    // The same filter object is installed and removed, so the view can recognise it.
    if (hide_imported_.get_active())
        get_view()->install_view_filter(hide_imported_filter_);
    else
        get_view()->remove_view_filter(hide_imported_filter_);
}

void ImportPage::import(const DataViewList &views) {
    // The camera is locked before any job is made. A failure returns before the busy state is set,
    // so nothing has to be undone.
    int res = GPhotoLayer::get().camera_init(camera_.get(), import_page::spin_idle_context()->get_context());
    if (res != GP_OK) {
        AppWindow::error_message(printf_text(_("Unable to lock camera: %s"), gphoto_result_describe(res).c_str()));
        return;
    }
    // Stays set until close_import(), which the lower path calls itself and the batch path leaves
    // to the completion callback.
    scan_->set_busy(true);
    progress_bar_.hide();

    BatchImportJobList already_imported;
    std::vector<std::shared_ptr<ImportPageCameraImportJob>> jobs;
    for (const auto &view : views) {
        auto preview = std::dynamic_pointer_cast<ImportPreview>(view);
        auto source = import_source_of(*view);
        if (!source)
            continue;
        // Jobs get the quiet context, so their downloads do not run the event loop; the spinning
        // one is meant for calls on the main thread.
        auto job = ImportPageCameraImportJob::create(import_page::null_context(), source);
        if (preview && preview->is_already_imported()) {
            LOG_MESSAGE("Skipping import of %s: checksum detected in library", source->get_filename().c_str());
            // A duplicate is not downloaded, but its job is kept so that the final report can list
            // it.
            already_imported.push_back(job);
        } else {
            jobs.push_back(job);
        }
    }
    // Oldest first, whatever order the view or the selection had. The sort is stable, so files
    // with equal exposure times keep the order they came in.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const auto &a, const auto &b) { return a->get_exposure_time() < b->get_exposure_time(); });
    LOG_DEBUG("Importing %d files from %s", static_cast<int>(jobs.size()), get_page_name().c_str());

    if (!jobs.empty()) {
        BatchImportJobList list(jobs.begin(), jobs.end());
        // The run may outlive the page (its camera unplugged, its entry gone): the
        // callbacks reach the page only while it exists, and the camera is
        // unlocked in any case.
        std::weak_ptr<ImportPage *> alive = alive_;
        // The completion callback holds its own counted reference, so it can still unlock the
        // camera when the page has released its own.
        GCamera camera = camera_;
        auto batch = BatchImport::create(
            list, get_page_name(),
            [alive](const std::shared_ptr<ImportManifest> &manifest, const std::shared_ptr<BatchImportRoll> &) {
                if (auto page = alive.lock())
                    (*page)->import_reporter(manifest);
                else
                    ImportUI::report_manifest(manifest, false);
            },
            nullptr, &already_imported);
        // This handler needs no page: it works on the result alone and goes on cleaning up after
        // the page is gone.
        batch->signal_import_job_failed().connect(
            [](const std::shared_ptr<BatchImportResult> &result) { on_import_job_failed(result); });
        // A live page also has to leave its busy state; without one, the camera lock is all that
        // remains to be released.
        batch->signal_import_complete().connect(
            [alive, camera](const std::shared_ptr<ImportManifest> &, const std::shared_ptr<BatchImportRoll> &) {
                if (auto page = alive.lock())
                    (*page)->close_import();
                else
                    unlock_camera(camera);
            });
        // The order of preference is the installed hook, the library window's queue, and last the
        // batch scheduling itself.
        if (enqueue_hook && *enqueue_hook) {
            (*enqueue_hook)(batch);
        } else if (LibraryWindow *window = LibraryWindow::get_app()) {
            window->enqueue_batch_import(batch, true);
            window->switch_to_import_queue_page();
        } else {
            batch->schedule();
        }
        // The camera stays locked and the page busy on return, since the jobs have yet to download
        // from it.
        return;
    }
    // Reached when no job was left to run. If all the files were duplicates, the report is made
    // here without a batch; with no usable view at all, there is just the unlocking.
    if (!already_imported.empty())
        import_reporter(ImportManifest::create(nullptr, &already_imported));
    close_import();
}

std::string ImportPage::delete_question(const BatchImportResultList &succeeded) {
    auto n = static_cast<unsigned long>(succeeded.size());
    // The count picks the plural form in the user's language. It is also passed for a singular
    // text without a placeholder, where the extra argument is ignored: 1 gives "Delete this photo
    // from camera?", 3 gives "Delete these 3 photos from camera?".
    auto plural = [n](const char *one, const char *many) {
        return printf_text(g_dngettext(GETTEXT_PACKAGE, one, many, n), static_cast<int>(n));
    };
    return ImportUI::get_media_specific_string(
               succeeded, plural("Delete this photo from camera?", "Delete these %d photos from camera?"),
               plural("Delete this video from camera?", "Delete these %d videos from camera?"),
               plural("Delete this photo/video from camera?", "Delete these %d photos/videos from camera?"),
               plural("Delete these files from camera?", "Delete these %d files from camera?"))
        .value_or(std::string());
}

// Works in two passes, first collecting the sources and then deleting them, and returns how many
// files could not be deleted.
int ImportPage::delete_imported(const BatchImportResultList &succeeded) {
    // Only the camera jobs' files that are now in the library leave the camera.
    DataObjectList marked;
    for (const auto &result : succeeded) {
        if (result->result != ImportResult::SUCCESS)
            continue;
        auto job = std::dynamic_pointer_cast<ImportPageCameraImportJob>(result->job);
        // Skips jobs of another kind and sources that have left the collection since the import
        // began, for instance through a new scan.
        if (!job || !collection_->contains(job->get_source()))
            continue;
        // A source listed twice is taken once, so its second deletion cannot fail and inflate the
        // count.
        if (std::find(marked.begin(), marked.end(), job->get_source()) == marked.end())
            marked.push_back(job->get_source());
    }
    if (marked.empty())
        return 0;
    std::shared_ptr<ProgressDialog> progress;
    if (AppWindow::has_instance())
        progress = ProgressDialog::create(AppWindow::get_instance(), _("Removing photos/videos from camera"),
                                          Gio::Cancellable::create());
    // Each file is tried, also after one that stays: the report counts them once.
    int failed = 0;
    uint64_t done = 0;
    for (const auto &object : marked) {
        auto source = std::static_pointer_cast<DataSource>(object);
        // Stays false on a refusal as well as on an exception, so both are counted by the one test
        // below.
        bool deleted = false;
        try {
            deleted = source->internal_delete_backing();
        } catch (const Glib::Error &err) {
            LOG_WARNING("Unable to delete %s: %s", source->to_string().c_str(), err.what().c_str());
        }
        if (!deleted)
            ++failed;
        // The entry is destroyed whether or not its file was deleted. The marked list still holds
        // a reference, so the source remains valid for the rest of the loop.
        collection_->destroy_marked(collection_->mark(source), false);
        if (progress)
            progress->monitor(++done, marked.size());
    }
    if (progress)
        progress->close();
    return failed;
}

void ImportPage::import_reporter(const std::shared_ptr<ImportManifest> &manifest) {
    // With no imported file there is nothing to offer for deletion, so the report appears without
    // the question.
    if (manifest->succeeded.empty()) {
        ImportUI::report_manifest(manifest, false);
        return;
    }
    std::string question = delete_question(manifest->succeeded);
    auto params = ImportUIQuestionParams::create(question.c_str(), "gtk-delete", _("_Keep"));
    // The report doubles as the question; false means the files stay on the camera.
    if (!ImportUI::report_manifest(manifest, false, params))
        return;
    int failed = delete_imported(manifest->succeeded);
    // Failures are summed up in one message after the whole run, instead of one dialog per file.
    if (failed > 0)
        AppWindow::error_message(printf_text(g_dngettext(GETTEXT_PACKAGE,
                                                         "Unable to delete %d photo/video from the camera due to "
                                                         "errors.",
                                                         "Unable to delete %d photos/videos from the camera due to "
                                                         "errors.",
                                                         static_cast<unsigned long>(failed)),
                                             failed));
}

void ImportPage::on_import_job_failed(const std::shared_ptr<BatchImportResult> &result) {
    // Some failures have no file, and the file of a successful import must stay.
    if (!result->file || result->result == ImportResult::SUCCESS)
        return;
    try {
        result->file->remove();
    } catch (const Glib::Error &err) {
        // A file that cannot be removed is only logged, so one leftover does not disturb the rest
        // of the batch.
        LOG_MESSAGE("Unable to delete downloaded file %s: %s", result->file->get_path().c_str(), err.what().c_str());
    }
}

// Takes the camera as a parameter and uses no page state, so the completion callback can call it
// after the page is gone. A failure is logged and not shown, as the import itself is over.
void ImportPage::unlock_camera(const GCamera &camera) {
    int res = GPhotoLayer::get().camera_exit(camera.get(), import_page::spin_idle_context()->get_context());
    if (res != GP_OK)
        LOG_MESSAGE("Unable to unlock camera: %s", gphoto_result_describe(res).c_str());
}

void ImportPage::close_import() {
    // The camera is released before the busy state ends. The spinning context may handle events
    // during the release, and the import actions must not become usable while the camera is still
    // held.
    unlock_camera(camera_);
    scan_->set_busy(false);
}
