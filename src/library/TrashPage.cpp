/*
 * Fills both grids through one shared path: HoldingTankPage::post_init() subscribes to the altered
 * signal of its tank on the photo and the video collection, then passes what the tank already
 * holds to the same handler that later serves the signal. The handler adds a thumbnail for each
 * medium that enters and removes the view of each one that leaves. The two pages built on it add
 * their UI file, actions, menus and toolbar, calling the base version first in each set-up step.
 * Their user actions do not touch the grid: they change the collections, whose signals bring the
 * grid up to date.
 */
#include "library/TrashPage.h"

#include <glib/gi18n-lib.h>

#include "AppWindow.h"
#include "CommandManager.h"
#include "Commands.h"
#include "Debug.h"
#include "Dialogs.h"
#include "MediaDataRepresentation.h"
#include "Photo.h"
#include "Thumbnail.h"
#include "VideoSupport.h"
#include "core/ViewCollection.h"

static constexpr const char LOG_PREFIX[] = "TrashPage";

// From 20 selected missing files on, their removal shows a progress window.
static constexpr size_t REMOVE_PROGRESS_THRESHOLD = 20;

SearchFilterCriteria TrashPageSearchViewFilter::get_criteria() {
    return SearchFilterCriteria::TEXT | SearchFilterCriteria::FLAG | SearchFilterCriteria::MEDIA |
           SearchFilterCriteria::RATING;
}

HoldingTankPage::HoldingTankPage(const std::string &name, Tank tank) : CheckerboardPage(name), tank_(tank) {}

// The slots hold a plain pointer to this page, so they are cut here; a collection altered after
// the page is gone would otherwise call into it.
HoldingTankPage::~HoldingTankPage() {
    for (auto &connection : connections_)
        connection.disconnect();
}

// The order matters: the tracker is in place before the first thumbnail arrives, and the signals
// are connected before the current contents are read.
void HoldingTankPage::post_init() {
    CheckerboardPage::post_init();
    tracker_ = MediaViewTracker::create(get_view());
    for (const auto &collection : {std::static_pointer_cast<MediaSourceCollection>(library_photo_global),
                                   std::static_pointer_cast<MediaSourceCollection>(video_global)}) {
        // Either global may be null; its share of the grid then stays empty and the other
        // collection still works.
        if (!collection)
            continue;
        auto &signal = tank_ == Tank::TRASH ? collection->signal_trashcan_contents_altered()
                                            : collection->signal_offline_contents_altered();
        connections_.push_back(signal.connect(sigc::mem_fun(*this, &HoldingTankPage::on_contents_altered)));
    }
    for (const auto &collection : {std::static_pointer_cast<MediaSourceCollection>(library_photo_global),
                                   std::static_pointer_cast<MediaSourceCollection>(video_global)}) {
        if (!collection)
            continue;
        const MediaSourceList contents =
            tank_ == Tank::TRASH ? collection->get_trashcan_contents() : collection->get_offline_bin_contents();
        const DataObjectList added(contents.begin(), contents.end());
        // Null for the second list means that nothing left the tank, so the first fill runs
        // through the same code as a later signal.
        on_contents_altered(&added, nullptr);
    }
}

// Either list may be null. Additions are handled before removals, so an object named in both lists
// ends up without a view.
void HoldingTankPage::on_contents_altered(const DataObjectList *added, const DataObjectList *removed) {
    if (added != nullptr) {
        // Objects that are not media are passed over, as a thumbnail can only be made for a
        // MediaSource.
        for (const auto &object : *added)
            if (auto media = std::dynamic_pointer_cast<MediaSource>(object))
                get_view()->add(Thumbnail::create(media, Thumbnail::DEFAULT_SCALE));
    }
    if (removed != nullptr && !removed->empty()) {
        // The views are looked up and marked first and removed in one step, so the view collection
        // does not change during the lookups. A source without a view on this page is skipped.
        std::shared_ptr<Marker> marker = get_view()->start_marking();
        for (const auto &object : *removed)
            if (auto source = std::dynamic_pointer_cast<DataSource>(object))
                if (std::shared_ptr<DataView> view = get_view()->get_view_for_source(source))
                    marker->mark(view);
        get_view()->remove_marked(marker);
    }
}

// Takes the sources behind the selected views in the view's order and drops those that are not
// media. The result may be empty, which the callers take as nothing to do.
std::vector<std::shared_ptr<MediaSource>> HoldingTankPage::selected_media() const {
    std::vector<std::shared_ptr<MediaSource>> media;
    for (const auto &source : get_view()->get_selected_sources())
        if (auto medium = std::dynamic_pointer_cast<MediaSource>(source))
            media.push_back(medium);
    return media;
}

// ---- Trash ----

TrashPage::TrashPage() : HoldingTankPage(_("Trash"), Tank::TRASH) {}

void TrashPage::init_collect_ui_filenames(std::vector<std::string> &ui_filenames) {
    HoldingTankPage::init_collect_ui_filenames(ui_filenames);
    ui_filenames.push_back("trash.ui");
}

std::vector<ActionEntry> TrashPage::init_collect_action_entries() {
    // The base's entries stay in front and this page's follow. The handlers capture this, so the
    // entries must not be used once the page is gone; the entries with a null handler just head a
    // menu.
    std::vector<ActionEntry> actions = HoldingTankPage::init_collect_action_entries();
    actions.push_back({"FileMenu", "", _("_File"), "", "", nullptr});
    actions.push_back({"EditMenu", "", _("_Edit"), "", "", nullptr});
    actions.push_back({"Delete", "gtk-delete", _("_Delete"), "Delete", _("Remove the selected photos from the trash"),
                       [this] { on_delete(); }});
    actions.push_back({"Restore", "gtk-undelete", _("_Restore"), "",
                       _("Move the selected photos back into the library"), [this] { on_restore(); }});
    actions.push_back({"ViewMenu", "", _("_View"), "", "", nullptr});
    actions.push_back({"HelpMenu", "", _("_Help"), "", "", nullptr});
    return actions;
}

void TrashPage::post_init() {
    HoldingTankPage::post_init();
    init_item_context_menu("/TrashContextMenu");
    init_page_context_menu("/TrashPageMenu");
    init_toolbar("/TrashToolbar");
}

std::string TrashPage::get_view_empty_message() {
    return _("Trash is empty");
}

// The page's own actions depend on the selection alone; the total count is just handed on to the
// base.
void TrashPage::update_actions(int selected_count, int count) {
    const bool has_selected = selected_count > 0;
    set_action_sensitive("Delete", has_selected);
    set_action_important("Delete", true);
    set_action_sensitive("Restore", has_selected);
    set_action_important("Restore", true);
    set_common_action_important("CommonEmptyTrash", true);
    HoldingTankPage::update_actions(selected_count, count);
}

// Runs as a command through the command manager instead of calling the collections directly; the
// false asks for the way out of the trash. Without a manager nothing happens.
void TrashPage::on_restore() {
    std::vector<std::shared_ptr<MediaSource>> media = selected_media();
    if (media.empty())
        return;
    if (std::shared_ptr<CommandManager> manager = get_command_manager())
        manager->execute(TrashUntrashPhotosCommand::create(media, false));
}

void TrashPage::on_delete() {
    // The list shares ownership of the media, so they stay alive while the removal takes them out
    // of the grid and the selection.
    std::vector<std::shared_ptr<MediaSource>> media = selected_media();
    if (media.empty())
        return;
    // Asks whether the files go to the desktop trash or stay on disk, and removes
    // the media from the library either way.
    remove_from_app(media, _("Delete"), media.size() == 1 ? _("Deleting a Photo") : _("Deleting Photos"));
}

// ---- Missing Files ----

OfflinePage::OfflinePage() : HoldingTankPage(_("Missing Files"), Tank::OFFLINE) {}

void OfflinePage::init_collect_ui_filenames(std::vector<std::string> &ui_filenames) {
    HoldingTankPage::init_collect_ui_filenames(ui_filenames);
    ui_filenames.push_back("offline.ui");
}

std::vector<ActionEntry> OfflinePage::init_collect_action_entries() {
    std::vector<ActionEntry> actions = HoldingTankPage::init_collect_action_entries();
    actions.push_back({"FileMenu", "", _("_File"), "", "", nullptr});
    actions.push_back({"EditMenu", "", _("_Edit"), "", "", nullptr});
    actions.push_back({"RemoveFromLibrary", "gtk-remove", _("R_emove From Library"), "Delete",
                       _("Remove the selected photos from the library"), [this] { on_remove_from_library(); }});
    actions.push_back({"ViewMenu", "", _("_View"), "", "", nullptr});
    actions.push_back({"HelpMenu", "", _("_Help"), "", "", nullptr});
    return actions;
}

void OfflinePage::post_init() {
    HoldingTankPage::post_init();
    init_item_context_menu("/OfflineContextMenu");
    init_toolbar("/OfflineToolbar");
}

void OfflinePage::update_actions(int selected_count, int count) {
    set_action_sensitive("RemoveFromLibrary", selected_count > 0);
    set_action_important("RemoveFromLibrary", true);
    HoldingTankPage::update_actions(selected_count, count);
}

// Works on the selection as it was when the action began: asks, splits the media by kind, removes
// each kind through its own collection, and puts the window back to normal at the end.
void OfflinePage::on_remove_from_library() {
    std::vector<std::shared_ptr<MediaSource>> media = selected_media();
    if (media.empty())
        return;
    AppWindow *window = AppWindow::get_instance();
    // The question comes before the busy cursor and before any change, so a refusal leaves
    // everything as it was.
    if (!remove_offline_dialog(window, static_cast<int>(media.size())))
        return;
    if (window != nullptr)
        window->set_busy_cursor();
    std::vector<std::shared_ptr<LibraryPhoto>> photos;
    std::vector<std::shared_ptr<Video>> videos;
    MediaSourceCollection::filter_media(media, &photos, &videos);
    std::shared_ptr<ProgressDialog> progress;
    ProgressMonitor monitor;
    // With 19 media no dialog is made and the monitor stays an empty function; with 20 both exist.
    if (media.size() >= REMOVE_PROGRESS_THRESHOLD) {
        progress = ProgressDialog::create(window, _("Deleting..."));
        // The monitor holds the dialog weakly, so it does not keep it alive. Should the dialog be
        // gone, the monitor answers true and the removal is not held up by it.
        std::weak_ptr<ProgressDialog> weak = progress;
        monitor = [weak](uint64_t current, uint64_t total) {
            std::shared_ptr<ProgressDialog> dialog = weak.lock();
            return dialog ? dialog->monitor(current, total) : true;
        };
    }
    // Each collection is called only when it exists and has something to remove. Both calls share
    // the one monitor, and so the one dialog, which is closed after the second.
    if (library_photo_global && !photos.empty())
        library_photo_global->remove_from_app(MediaSourceList(photos.begin(), photos.end()), false, monitor);
    if (video_global && !videos.empty())
        video_global->remove_from_app(MediaSourceList(videos.begin(), videos.end()), false, monitor);
    if (progress)
        progress->close();
    if (window != nullptr)
        window->set_normal_cursor();
}
