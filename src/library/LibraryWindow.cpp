/*
 * Builds the main window around a sidebar tree and a notebook of pages, and keeps the two in step.
 * Selecting a sidebar entry asks it for its page; switch_to_page() then swaps the notebook page,
 * menu bar, accelerators, search filter and properties subscriptions together. Sections are
 * registered by key, so that the hidden set and the order in the settings can be applied while
 * plug-ins bring sections and take them away. Display toggles store their setting first and then
 * let apply_view_options() work out what is visible. Imports, drops, cameras and background
 * progress reach the window through signals connected in construct(), and the destructor cuts
 * those before it takes the pages apart.
 */
#include "library/LibraryWindow.h"

#include <glib/gi18n-lib.h>
#include <glibmm/main.h>
#include <gtkmm/alignment.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/menubar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/settings.h>
#include <gtkmm/stock.h>

#include <algorithm>
#include <limits>

#include "Album.h"
#include "AppDirs.h"
#include "Application.h"
#include "BatchImport.h"
#include "CommandManager.h"
#include "Commands.h"
#include "Config.h"
#include "Debug.h"
#include "Dialogs.h"
#include "Event.h"
#include "ImportUI.h"
#include "LibraryMonitor.h"
#include "MediaPage.h"
#include "MetadataWriter.h"
#include "MimicManager.h"
#include "Photo.h"
#include "PreferencesDialog.h"
#include "Properties.h"
#include "Resources.h"
#include "SearchFilterActions.h"
#include "SearchFilterToolbar.h"
#include "Tag.h"
#include "Thumbnail.h"
#include "VideoSupport.h"
#include "albums/AlbumsBranch.h"
#include "analysis/FaceIndexer.h"
#include "analysis/OcrIndexer.h"
#include "camera/Camera.h"
#include "camera/CameraTable.h"
#include "camera/ImportPage.h"
#include "contentsearch/CategoriesPage.h"
#include "contentsearch/CategoryStore.h"
#include "core/ViewCollection.h"
#include "db/PersonTable.h"
#include "events/EventPage.h"
#include "events/EventsBranch.h"
#include "library/FixedBranches.h"
#include "library/ImportQueuePage.h"
#include "library/Library.h"
#include "library/PluginView.h"
#include "people/PeopleDirectoryPage.h"
#include "people/PersonPage.h"
#include "plugins/Plugins.h"
#include "searches/SavedSearch.h"
#include "searches/SavedSearchDialog.h"
#include "searches/SearchesBranch.h"
#include "tags/TagsBranch.h"
#include "util/OneShotScheduler.h"
#include "util/String.h"
#include "util/ui.h"

static constexpr const char LOG_PREFIX[] = "LibraryWindow";

namespace {

// The priorities of the background progress sources (a higher number wins).
constexpr int PRIORITY_AUTO_IMPORT = 50;
constexpr int PRIORITY_AUTO_UPDATE = 40;
constexpr int PRIORITY_DISCOVERY = 35;
constexpr int PRIORITY_METADATA_WRITER = 30;
constexpr int PRIORITY_MIMICS = 20;
constexpr int PRIORITY_OCR = 15;
constexpr int PRIORITY_FACES = 14;
// Milliseconds between two pulses of a bar without a known total, so four pulses a second.
constexpr int PULSE_MSEC = 250;

// The set is made on first use and not freed, so it can be filled before any window exists and
// stays usable until the process ends.
std::set<std::string> &startup_camera_uris() {
    static auto *uris = new std::set<std::string>;
    return *uris;
}

// URI lists are accepted from other programs and media ids from this one. The info numbers tell a
// receiver which of the two arrived.
std::vector<Gtk::TargetEntry> drop_targets() {
    return {
        Gtk::TargetEntry("text/uri-list", Gtk::TARGET_OTHER_APP, static_cast<guint>(LibraryWindowTargetType::URI_LIST)),
        Gtk::TargetEntry("orvantello/media-id-atom", Gtk::TARGET_SAME_APP,
                         static_cast<guint>(LibraryWindowTargetType::MEDIA_LIST))};
}

} // namespace

// ---- Page layout ----

LibraryWindowPageLayout::LibraryWindowPageLayout(Page *page)
    : Gtk::VBox(false, 0), page_name_(page->get_page_name()), page_(page), toolbar_(page->get_toolbar()) {
    // A page may have no header and no toolbar; both stay null then and are skipped everywhere
    // below.
    header_ = page->get_page_header();
    if (header_ != nullptr) {
        pack_start(*header_, false, false);
        header_->show();
    }
    // The page takes the free space, with the header above it at its own height and the toolbar at
    // the bottom edge.
    pack_start(*page_, true, true);
    if (toolbar_ != nullptr)
        pack_end(*toolbar_, false, false);
}

LibraryWindowPageLayout::~LibraryWindowPageLayout() {
    // The page, header and toolbar belong to the page's owner, so they leave the box before the
    // box itself is destroyed.
    release_page();
}

void LibraryWindowPageLayout::release_page() {
    // The parent is checked because a widget may already have been moved or removed elsewhere, and
    // removing it from a box that does not hold it is an error in GTK.
    if (toolbar_ != nullptr && toolbar_->get_parent() == this)
        remove(*toolbar_);
    if (page_ != nullptr && page_->get_parent() == this)
        remove(*page_);
    if (header_ != nullptr && header_->get_parent() == this)
        remove(*header_);
    // Cleared pointers make a second call do nothing, which happens when on_page_destroyed()
    // releases the page and the destructor follows.
    toolbar_ = nullptr;
    page_ = nullptr;
    header_ = nullptr;
}

// ---- Construction ----

std::unique_ptr<LibraryWindow> LibraryWindow::create(const ProgressMonitor &monitor) {
    // Construction has two steps: the window object must exist in full before construct() builds
    // pages and actions that look the window up.
    std::unique_ptr<LibraryWindow> window(AppWindow::create<LibraryWindow>());
    window->construct();
    // Progress is reported once, when everything is done.
    if (monitor)
        monitor(1, 1);
    return window;
}

LibraryWindow::LibraryWindow()
    : AppWindow(Kind::LIBRARY), last_import_folder_(Glib::get_home_dir()), sidebar_box_(false, 0) {}

// The order matters throughout. Sidebar handlers are connected before the first section is
// grafted, the hidden keys are read before grafting asks for them, the layout needs the search
// toolbar, and the stored toggles come after the layout because their handlers touch its panes.
void LibraryWindow::construct() {
    basic_properties_ = BasicProperties::create();
    extended_properties_ = ExtendedPropertiesWindow::create(this);
    // Shown or hidden by its toggle or by its own means, it keeps the toggle and
    // the setting in step.
    connections_.push_back(extended_properties_->signal_show().connect([this] { sync_extended_properties(true); }));
    connections_.push_back(extended_properties_->signal_hide().connect([this] { sync_extended_properties(false); }));
    // Property refreshes are put off through this scheduler; on_update_properties() is the usual
    // way in.
    properties_scheduler_ =
        OneShotScheduler::create("LibraryWindow properties", [this] { on_update_properties_now(); });
    sidebar_tree_ =
        SidebarTree::create(drop_targets(), Gdk::ACTION_ASK,
                            [this](const Glib::RefPtr<Gdk::DragContext> &context, const SidebarEntryPtr &entry,
                                   const Gtk::SelectionData &data, guint info,
                                   guint time) { external_drop_handler(context, entry, data, info, time); });
    // Connected ahead of the grafts, so that a page the tree reports finds its way into page_map_
    // and the notebook from the start.
    connections_.push_back(
        sidebar_tree_->signal_page_created().connect(sigc::mem_fun(*this, &LibraryWindow::on_page_created)));
    connections_.push_back(
        sidebar_tree_->signal_destroying_page().connect(sigc::mem_fun(*this, &LibraryWindow::on_destroying_page)));
    connections_.push_back(sidebar_tree_->signal_entry_selected().connect(
        sigc::mem_fun(*this, &LibraryWindow::on_sidebar_entry_selected)));
    connections_.push_back(sidebar_tree_->signal_selected_entry_removed().connect(
        sigc::mem_fun(*this, &LibraryWindow::on_sidebar_selected_entry_removed)));

    // graft_sidebar_branch() and show_section() test this set, so it has to be filled before
    // either runs.
    hidden_section_keys_ = Config::get_instance()->get_sidebar_hidden();

    library_branch_ = LibraryBranch::create();
    trash_branch_ = LibraryTrashBranch::create();
    offline_branch_ = LibraryOfflineBranch::create();
    favorites_branch_ = LibraryFavoritesBranch::create();
    last_import_branch_ = LibraryLastImportBranch::create();
    import_queue_branch_ = LibraryImportQueueBranch::create();
    camera_branch_ = CameraBranch::create();
    saved_search_branch_ = SearchesBranch::create();
    events_branch_ = EventsBranch::create();
    tags_branch_ = TagsBranch::create();
    albums_branch_ = AlbumsBranch::create();
    // The sections at their default positions, in registration order.
    graft_sidebar_branch("library", library_branch_, 0);
    graft_sidebar_branch("tags", tags_branch_, 11);
    graft_sidebar_branch("trash", trash_branch_, 12);
    graft_sidebar_branch("events", events_branch_, 7);
    graft_sidebar_branch("albums", albums_branch_, 9);
    graft_sidebar_branch("offline", offline_branch_, 13);
    graft_sidebar_branch("favorites", favorites_branch_, 1);
    graft_sidebar_branch("last-import", last_import_branch_, 3);
    graft_sidebar_branch("import-queue", import_queue_branch_, 5);
    graft_sidebar_branch("cameras", camera_branch_, 4);
    graft_sidebar_branch("saved-search", saved_search_branch_, 6);
    connections_.push_back(CameraTable::get_instance().signal_camera_added().connect(
        sigc::mem_fun(*this, &LibraryWindow::on_camera_added)));
    // The sections that come and go with the plug-ins and their capabilities.
    connections_.push_back(PluginsNotifier::get_instance()->signal_pluggable_activation().connect(
        sigc::mem_fun(*this, &LibraryWindow::on_pluggable_activation)));
    // These two branches are made once and kept; the update calls below put them into the sidebar
    // or take them out as capabilities change.
    people_branch_ = PeopleBranch::create();
    categories_branch_ = ContentSearchCategoriesBranch::create();
    update_plugin_views();
    update_people_branch();
    update_categories_branch();
    // Runs after the grafts, when the sections to be ordered are in the tree.
    apply_sidebar_order();

    // Has to exist before create_layout(), which packs it above the notebook.
    search_toolbar_ = std::make_unique<SearchFilterToolbar>(get_search_actions());
    create_layout(library_branch_->get_main_page());
    load_configuration();

    // The grid's drop site: files from other programs.
    drag_dest_set(drop_targets(), Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_COPY | Gdk::ACTION_LINK | Gdk::ACTION_ASK);
    connect_background_progress();
}

LibraryWindow::~LibraryWindow() {
    // Timers and signals go first. The teardown below removes pages and sections, and the handlers
    // would otherwise run against a window that is half gone.
    pulse_timer_.disconnect();
    if (properties_scheduler_)
        properties_scheduler_->cancel();
    for (auto &connection : properties_connections_)
        connection.disconnect();
    for (auto &connection : connections_)
        connection.disconnect();
    for (auto &connection : monitor_connections_)
        connection.disconnect();
    for (auto &connection : page_connections_)
        connection.disconnect();
    for (auto &[page, connection] : page_destroyed_connections_)
        connection.disconnect();
    page_destroyed_connections_.clear();
    // The current page is left before the layouts go, while its accelerators and menu bar can
    // still be taken off the window.
    if (get_current_page() != nullptr)
        clear_current_page();
    // The layouts give their pages back before the pages' owners drop them.
    for (auto &[page, layout] : page_layouts_) {
        if (layout->get_parent() == &page_notebook_)
            page_notebook_.remove_page(*layout);
    }
    // Destroying a layout hands its widgets back through release_page().
    page_layouts_.clear();
    if (current_menubar_ != nullptr && current_menubar_->get_parent() == &layout_box_)
        layout_box_.remove(*current_menubar_);
    current_menubar_ = nullptr;
    page_map_.clear();
    // on_destroying_page() is disconnected by now. Were it still connected, pruning would reach
    // remove_from_notebook(), which aborts because the layouts are already gone.
    for (const SidebarBranchPtr &branch : sidebar_tree_->get_root_branches())
        sidebar_tree_->prune(branch);
    // The photo page and the person pages belong to the window rather than to a sidebar entry, so
    // pruning does not drop them.
    photo_page_.reset();
    person_pages_.clear();
}

LibraryWindow *LibraryWindow::get_app() {
    AppWindow *window = AppWindow::get_instance();
    if (window == nullptr)
        return nullptr;
    // Null as well when the program's window is of another kind, so callers must test the result.
    return dynamic_cast<LibraryWindow *>(window);
}

int LibraryWindow::get_page_min_width() {
    // Leaves room for one thumbnail of the largest scale, with 48 pixels to spare.
    return Thumbnail::MAX_SCALE + 48;
}

// ---- Sections ----

void LibraryWindow::register_sidebar_branch(const std::string &key, const SidebarBranchPtr &branch) {
    CHECK_OR_RETURN(branch != nullptr);
    // The two maps mirror each other: key to branch, which keeps the branch alive, and raw branch
    // pointer back to key. They must be changed together.
    branches_by_key_[key] = branch;
    branch_keys_[branch.get()] = key;
    // A key enters this list at its first registration and keeps its place, so a section that
    // leaves and comes back does not move in the registration order.
    if (std::find(section_keys_.begin(), section_keys_.end(), key) == section_keys_.end())
        section_keys_.push_back(key);
}

// Registers the section and notes its position even when the user has hidden it, so that the
// Preferences list can still place it. Unlike show_section(), it does not apply the configured
// order, which construct() does once for the whole set.
void LibraryWindow::graft_sidebar_branch(const std::string &key, const SidebarBranchPtr &branch, int position) {
    register_sidebar_branch(key, branch);
    section_positions_[key] = position;
    if (hidden_section_keys_.count(key) == 0 && !sidebar_tree_->has_branch(branch))
        sidebar_tree_->graft(branch, position);
}

// Puts the configured sections first, in their configured order, and the others after them as they
// stand. With "trash, tags" configured and library, tags, trash shown, the result is trash, tags,
// library.
void LibraryWindow::apply_sidebar_order() {
    const std::vector<std::string> configured = Config::get_instance()->get_sidebar_order();
    std::vector<SidebarBranchPtr> current = sidebar_tree_->get_root_branches();
    std::vector<SidebarBranchPtr> ordered;
    for (const std::string &key : configured) {
        auto found = branches_by_key_.find(key);
        // The setting can name sections that are not registered, such as those of a plug-in that
        // is switched off; they are passed over but stay in the setting.
        if (found == branches_by_key_.end())
            continue;
        // Hidden sections are registered but not in the tree, and reorder_roots() gets only
        // branches that are.
        if (std::find(current.begin(), current.end(), found->second) == current.end())
            continue;
        // A key configured twice counts at its first place.
        if (std::find(ordered.begin(), ordered.end(), found->second) == ordered.end())
            ordered.push_back(found->second);
    }
    for (const SidebarBranchPtr &branch : current)
        if (std::find(ordered.begin(), ordered.end(), branch) == ordered.end())
            ordered.push_back(branch);
    // Reordering makes the display indices the roots' positions, which would send
    // a section hidden now (the import queue, Missing Files) to the end when it
    // shows: an order that changes nothing is not applied.
    if (ordered != current)
        sidebar_tree_->reorder_roots(ordered);
}

// Takes a section out of the sidebar. With unregister false it stays known by its key, which is
// what hiding needs; with true its key is freed as well. The registration order and the position
// are kept in both cases.
void LibraryWindow::remove_sidebar_branch(const SidebarBranchPtr &branch, bool unregister) {
    if (sidebar_tree_->has_branch(branch)) {
        // The shown page of the section gives way before its rows go: the
        // fallback of a removed selection could pick a page of this very section.
        SidebarEntryPtr selected = sidebar_tree_->get_selected_entry();
        if (selected != nullptr && branch->has_entry(selected))
            switch_to_library_page();
        sidebar_tree_->prune(branch);
    }
    // Unregistering also applies to a section that was not in the tree, for example one the user
    // had hidden.
    if (!unregister)
        return;
    auto key = branch_keys_.find(branch.get());
    if (key == branch_keys_.end())
        return;
    // The key text lives in the branch_keys_ entry, so it is used here before that entry is
    // erased.
    branches_by_key_.erase(key->second);
    branch_keys_.erase(key);
}

void LibraryWindow::update_plugin_views() {
    // Ids of the views that may be shown now; what is in plugin_view_branches_ but not in this set
    // is removed at the end.
    std::set<std::string> active;
    // Without the views extension point (a window made without the library unit)
    // there are no views.
    if (plugins::get_extension_point(PluggableType::of<VespViewsDescriptor>()) != nullptr) {
        const auto capabilities = static_cast<int32_t>(analysis::get_capabilities());
        for (const std::shared_ptr<VespPluggable> &pluggable : plugins::get_pluggables_for_type(
                 PluggableType::of<VespViewsDescriptor>(), &plugins::compare_pluggable_names, false)) {
            auto descriptor = std::dynamic_pointer_cast<VespViewsDescriptor>(pluggable);
            if (!descriptor)
                continue;
            const auto required = static_cast<int32_t>(descriptor->get_required_capabilities());
            // Each required bit has to be present. Required 6 with capabilities 2 gives 6 & 2 = 2,
            // which is not 6, so the view is left out; a view that requires 0 passes.
            if ((required & capabilities) != required)
                continue;
            const std::string id = descriptor->get_id();
            active.insert(id);
            // The reference points at the map's own slot, empty for a new id. A view seen before
            // keeps its branch and with it its pages.
            std::shared_ptr<PluginViewBranch> &branch = plugin_view_branches_[id];
            if (!branch)
                branch = PluginViewBranch::create(descriptor);
            // The prefix keeps a plug-in's id from colliding with a built-in section key.
            show_section("plugin:" + id, branch, 2);
        }
    }
    // Erasing during the walk goes on from the iterator that erase() returns, as the erased one is
    // no longer valid.
    for (auto it = plugin_view_branches_.begin(); it != plugin_view_branches_.end();) {
        if (active.count(it->first) != 0) {
            ++it;
            continue;
        }
        // The section leaves the sidebar while the map still holds its branch; the erase that
        // follows gives up that hold.
        remove_sidebar_branch(it->second, true);
        it = plugin_view_branches_.erase(it);
    }
}

void LibraryWindow::update_capability_branch(const std::string &key, const SidebarBranchPtr &branch, bool available,
                                             int position) {
    // The people and categories branches are null until construct() makes them, and a setter may
    // put null in their place.
    if (!branch)
        return;
    if (available)
        show_section(key, branch, position);
    else
        remove_sidebar_branch(branch, true);
}

// May be called again for a section already shown: it is registered anew under the same key and
// the tree is left alone. A section the user hid is registered but not grafted.
void LibraryWindow::show_section(const std::string &key, const SidebarBranchPtr &branch, int position) {
    register_sidebar_branch(key, branch);
    section_positions_[key] = position;
    if (hidden_section_keys_.count(key) == 0 && !sidebar_tree_->has_branch(branch)) {
        sidebar_tree_->graft(branch, position);
        // A new graft lands at its default position, so the user's order is applied again.
        apply_sidebar_order();
    }
}

void LibraryWindow::update_people_branch() {
    const auto capabilities = analysis::get_capabilities();
    // FACES is one bit of the capability mask; the other bits do not matter for this section.
    const bool faces = (capabilities & VespMediaAnalysisCapabilities::FACES) != VespMediaAnalysisCapabilities::NONE;
    // A person page is no entry of the section, so it gives way here.
    if (!faces && people_branch_ && sidebar_tree_->has_branch(people_branch_) &&
        dynamic_cast<PeoplePersonPage *>(get_current_page()) != nullptr)
        switch_to_library_page();
    update_capability_branch("people", people_branch_, faces, 8);
}

void LibraryWindow::update_categories_branch() {
    const auto capabilities = analysis::get_capabilities();
    // Either kind of label is enough for the section to appear.
    update_capability_branch(
        "categories", categories_branch_,
        (capabilities & (VespMediaAnalysisCapabilities::OBJECT_LABELS | VespMediaAnalysisCapabilities::SCENE_LABELS)) !=
            VespMediaAnalysisCapabilities::NONE,
        10);
}

void LibraryWindow::on_pluggable_activation(const std::shared_ptr<VespPluggable> &, bool) {
    // Which plug-in changed is ignored. The capabilities are a total over the plug-ins, so one
    // activation can affect the view sections, People and Categories alike.
    update_plugin_views();
    update_people_branch();
    update_categories_branch();
}

void LibraryWindow::set_people_branch(const SidebarBranchPtr &branch) {
    // The old branch is removed before the new one is registered. The other way round, removing it
    // would erase the shared key, which by then would lead to the new branch.
    if (people_branch_ && people_branch_ != branch)
        remove_sidebar_branch(people_branch_, true);
    people_branch_ = branch;
    update_people_branch();
}

void LibraryWindow::set_categories_branch(const SidebarBranchPtr &branch) {
    // The old branch goes first for the same reason as in set_people_branch().
    if (categories_branch_ && categories_branch_ != branch)
        remove_sidebar_branch(categories_branch_, true);
    categories_branch_ = branch;
    update_categories_branch();
}

std::vector<SidebarBranchPtr> LibraryWindow::get_sidebar_root_branches() const {
    return sidebar_tree_->get_root_branches();
}

std::optional<std::string> LibraryWindow::get_sidebar_branch_key(const SidebarBranchPtr &branch) const {
    // The look-up is by object identity, so a branch that is not registered, or no longer is, has
    // no key.
    auto found = branch_keys_.find(branch.get());
    if (found == branch_keys_.end())
        return std::nullopt;
    return found->second;
}

std::vector<SidebarSectionInfo> LibraryWindow::get_sidebar_sections() const {
    // The sections in the order the sidebar shows them, so that the list the
    // Preferences dialog moves rows in, and stores whole as the configured order,
    // is the sidebar's. Sections without rows now (hidden by the user, or hiding
    // themselves while empty) go where the sidebar would put them: a configured
    // one after the configured key before it, any other before the first shown
    // section of a later position that no configured order names.
    std::vector<std::string> configured;
    // The configured order is reduced to registered keys, each once, so that the steps below can
    // trust its entries.
    for (const std::string &key : Config::get_instance()->get_sidebar_order())
        if (branches_by_key_.count(key) != 0 &&
            std::find(configured.begin(), configured.end(), key) == configured.end())
            configured.push_back(key);
    auto is_configured = [&](const std::string &key) {
        return std::find(configured.begin(), configured.end(), key) != configured.end();
    };
    // A key without a noted position counts as the last.
    auto position_of = [&](const std::string &key) {
        auto found = section_positions_.find(key);
        return found == section_positions_.end() ? std::numeric_limits<int>::max() : found->second;
    };

    // Starts from what the tree shows; the two passes below only insert and do not move these keys
    // relative to each other.
    std::vector<std::string> keys;
    for (const SidebarBranchPtr &branch : sidebar_tree_->get_root_branches()) {
        auto key = branch_keys_.find(branch.get());
        if (key != branch_keys_.end())
            keys.push_back(key->second);
    }
    auto listed = [&](const std::string &key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
    // Configured sections without rows are placed in configured order. With library, events, tags,
    // trash configured and library, trash shown, events goes after library and tags after the
    // events just inserted, which gives library, events, tags, trash.
    for (auto key = configured.begin(); key != configured.end(); ++key) {
        if (listed(*key))
            continue;
        // Stays at the front when no configured key before this one is listed.
        auto at = keys.begin();
        for (auto before = key; before != configured.begin();) {
            --before;
            auto found = std::find(keys.begin(), keys.end(), *before);
            if (found != keys.end()) {
                at = found + 1;
                break;
            }
        }
        keys.insert(at, *key);
    }
    // What is left is registered, but neither shown nor configured.
    std::vector<std::string> unshown;
    for (const std::string &key : section_keys_)
        if (branches_by_key_.count(key) != 0 && !listed(key))
            unshown.push_back(key);
    // Sorting by position first lets sections that end up in the same gap follow each other
    // correctly; the stable sort keeps equal positions in registration order.
    std::stable_sort(unshown.begin(), unshown.end(),
                     [&](const std::string &a, const std::string &b) { return position_of(a) < position_of(b); });
    for (const std::string &key : unshown) {
        // With library at 0 and trash at 12 shown and nothing configured, the import queue at 5
        // goes before trash, and Missing Files at 13 finds no later section and goes to the end.
        auto at = std::find_if(keys.begin(), keys.end(), [&](const std::string &shown) {
            return !is_configured(shown) && position_of(shown) > position_of(key);
        });
        keys.insert(at, key);
    }

    // The keys come from registered branches throughout, so at() finds each of them. A section
    // counts as visible unless the user hid it, even if it shows no rows at the moment.
    std::vector<SidebarSectionInfo> sections;
    for (const std::string &key : keys)
        sections.push_back(
            {key, branches_by_key_.at(key)->get_root()->get_sidebar_name(), hidden_section_keys_.count(key) == 0});
    return sections;
}

void LibraryWindow::set_sidebar_order(const std::vector<std::string> &keys) {
    // Stored first, because apply_sidebar_order() reads the order back from the settings.
    Config::get_instance()->set_sidebar_order(keys);
    apply_sidebar_order();
}

void LibraryWindow::set_sidebar_section_visible(const std::string &key, bool visible) {
    if (visible)
        hidden_section_keys_.erase(key);
    else
        hidden_section_keys_.insert(key);
    // The choice is stored before the section is looked up, so it also holds for a key whose
    // section is not registered now and comes back later.
    Config::get_instance()->set_sidebar_hidden(hidden_section_keys_);
    auto found = branches_by_key_.find(key);
    if (found == branches_by_key_.end())
        return;
    const SidebarBranchPtr branch = found->second;
    const bool in_tree = sidebar_tree_->has_branch(branch);
    if (visible && !in_tree) {
        auto index = std::find(section_keys_.begin(), section_keys_.end(), key);
        sidebar_tree_->graft(branch,
                             index == section_keys_.end() ? 0 : static_cast<int>(index - section_keys_.begin()));
        apply_sidebar_order();
    } else if (!visible && in_tree) {
        // The registration is kept, so the section stays in the Preferences list and can be shown
        // again.
        remove_sidebar_branch(branch, false);
        apply_sidebar_order();
    }
}

// ---- Layout ----

std::optional<Gdk::Color> LibraryWindow::get_theme_base_color() {
    // The colours are read from the theme's symbolic table, which need not exist or need not name
    // "base_color"; nullopt covers each of these cases.
    GtkSettings *settings = gtk_settings_get_default();
    if (settings == nullptr)
        return std::nullopt;
    GHashTable *colors = nullptr;
    g_object_get(settings, "color-hash", &colors, nullptr);
    if (colors == nullptr)
        return std::nullopt;
    std::optional<Gdk::Color> result;
    // The colour is copied out of the table, because the table's own entry may be freed by the
    // unref below.
    if (auto *color = static_cast<GdkColor *>(g_hash_table_lookup(colors, "base_color")))
        result = Glib::wrap(color, true);
    g_hash_table_unref(colors);
    return result;
}

bool LibraryWindow::is_light_base_color(const Gdk::Color &color) {
    // Channels have 16 bits. #EEE is 0xEEEE in each and counts as light, while #DDD is 0xDDDD and
    // does not; one darker channel is enough to fail.
    return color.get_red() > 0xE000 && color.get_green() > 0xE000 && color.get_blue() > 0xE000;
}

Gdk::Color LibraryWindow::get_sidebar_standard_bg_color() {
    return Gdk::Color("#EEE");
}

// Builds the widget tree from the inside out: sidebar, progress frame and properties on the left,
// search toolbar over the notebook on the right, both in a split pane. The start page is switched
// to at the very end, when the places its menu bar, filter and layout go to exist.
void LibraryWindow::create_layout(Page *start_page) {
    page_notebook_.set_show_tabs(false);
    page_notebook_.set_show_border(false);

    // Light themes get the standard sidebar colour.
    if (std::optional<Gdk::Color> base = get_theme_base_color(); base && is_light_base_color(*base))
        sidebar_tree_->modify_base(Gtk::STATE_NORMAL, get_sidebar_standard_bg_color());

    auto *scrolled = Gtk::manage(new Gtk::ScrolledWindow());
    scrolled->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scrolled->add(*sidebar_tree_);
    auto *sidebar_frame = Gtk::manage(new Gtk::Frame());
    sidebar_frame->set_shadow_type(Gtk::SHADOW_IN);
    sidebar_frame->add(*scrolled);
    sidebar_box_.pack_start(*sidebar_frame, true, true);

    background_progress_frame_.set_shadow_type(Gtk::SHADOW_IN);
    // The frame is only filled here. show_background_progress_bar() packs it under the sidebar
    // when there is something to report.
    background_progress_frame_.add(background_progress_bar_);

    auto *properties_alignment = Gtk::manage(new Gtk::Alignment(0, 0.5, 1, 0));
    properties_alignment->set_padding(10, 10, 6, 0);
    properties_alignment->add(*basic_properties_);
    properties_frame_.set_shadow_type(Gtk::SHADOW_IN);
    properties_frame_.add(*properties_alignment);

    left_column_split_.pack1(sidebar_box_, true, false);
    left_column_split_.pack2(properties_frame_, false, false);
    // A position beyond the pane's height is cut to what fits, so the sidebar starts with as much
    // room as the properties pane leaves.
    left_column_split_.set_position(1000);

    page_frame_.set_shadow_type(Gtk::SHADOW_IN);
    page_box_.pack_start(*search_toolbar_, false, false);
    page_box_.pack_start(page_notebook_, true, true);
    page_frame_.add(page_box_);

    // Resizing the window changes the width of the page area and leaves the left column as it is.
    window_split_.pack1(left_column_split_, false, false);
    window_split_.pack2(page_frame_, true, false);
    sidebar_tree_->set_size_request(200, -1);
    window_split_.set_position(Config::get_instance()->get_sidebar_position());

    page_notebook_.set_size_request(get_page_min_width(), -1);

    layout_box_.pack_end(window_split_, true, true);
    add(layout_box_);
    // Has to follow the packing above, as it takes the notebook out of the page box again and puts
    // it into a split pane.
    create_ocr_panel();

    // No page is current yet, so the search toolbar is hidden here; the switch below shows it if
    // the page calls for it.
    apply_view_options();
    if (start_page != nullptr) {
        switch_to_page(start_page);
        start_page->grab_focus();
    }
}

// Null means that the page has not been put into the notebook.
LibraryWindowPageLayout *LibraryWindow::get_page_layout(Page *page) const {
    auto found = page_layouts_.find(page);
    return found != page_layouts_.end() ? found->second.get() : nullptr;
}

void LibraryWindow::add_to_notebook(Page *page) {
    CHECK_OR_RETURN(page != nullptr);
    LibraryWindowPageLayout *layout = get_page_layout(page);
    if (layout == nullptr) {
        // The map owns the layout and the notebook only displays it, so erasing the entry is what
        // destroys it.
        auto made = std::make_unique<LibraryWindowPageLayout>(page);
        layout = made.get();
        page_layouts_[page] = std::move(made);
    }
    // One connection per page, kept by page pointer, so that a page destroyed by others does not
    // leave its raw pointer in the maps.
    if (page_destroyed_connections_.count(page) == 0)
        page_destroyed_connections_[page] =
            page->signal_page_destroyed().connect([this, page] { on_page_destroyed(page); });
    // GTK does not switch to a notebook page whose child is hidden, so the layout is shown before
    // it is added.
    layout->show_all();
    const int pos = page_notebook_.append_page(*layout);
    if (pos < 0)
        g_error("LibraryWindow: pos >= 0");
    page_notebook_.show();
    // The show_all() above also showed the page's toolbar; this hides it again if the bottom bar
    // is off.
    apply_view_options();
}

void LibraryWindow::remove_from_notebook(Page *page) {
    // The page must be in the notebook: the look-up aborts for one that is not. It also needs the
    // layout, so it comes before the erase.
    const int pos = get_notebook_pos(page);
    page_notebook_.remove_page(pos);
    if (page_layouts_.erase(page) == 0)
        g_error("LibraryWindow: page_layouts.unset(page)");
    auto connection = page_destroyed_connections_.find(page);
    if (connection != page_destroyed_connections_.end()) {
        // The page may live on without being in the notebook, and its destruction no longer
        // concerns the window then.
        connection->second.disconnect();
        page_destroyed_connections_.erase(connection);
    }
    page_notebook_.show();
}

// Handles a page that is going away by itself. Unlike remove_from_notebook(), it accepts a page of
// which parts are already forgotten, and it leaves the window without a current page instead of
// switching to another.
void LibraryWindow::on_page_destroyed(Page *page) {
    if (get_current_page() == page)
        clear_current_page();
    auto layout = page_layouts_.find(page);
    if (layout != page_layouts_.end()) {
        // The page's widgets are taken out first, so that removing the layout does not touch a
        // page in destruction.
        layout->second->release_page();
        page_notebook_.remove_page(*layout->second);
        page_layouts_.erase(layout);
    }
    page_map_.erase(page);
    auto connection = page_destroyed_connections_.find(page);
    if (connection != page_destroyed_connections_.end()) {
        connection->second.disconnect();
        page_destroyed_connections_.erase(connection);
    }
}

int LibraryWindow::get_notebook_pos(Page *page) {
    // A page without a layout, or one whose layout is not in the notebook, is a programming error
    // and ends the program.
    LibraryWindowPageLayout *layout = get_page_layout(page);
    if (layout == nullptr)
        g_error("LibraryWindow: layout != null");
    const int pos = page_notebook_.page_num(*layout);
    if (pos < 0)
        g_error("LibraryWindow: pos != -1");
    return pos;
}

// ---- Page switching ----

void LibraryWindow::set_current_page(Page *page) {
    // Outside callers are led through the full switch; the base class's own version is called from
    // inside switch_to_page().
    switch_to_page(page);
}

void LibraryWindow::clear_current_page() {
    if (Page *old_page = get_current_page()) {
        // The page's shortcuts must leave the window with it, or its actions would still answer
        // keys.
        remove_accel_group(old_page->get_ui_manager()->get_accel_group());
        for (auto &connection : page_connections_)
            connection.disconnect();
        page_connections_.clear();
    }
    // The menu bar is a widget of the page's UI manager, so it is only taken out of the box, not
    // destroyed.
    if (current_menubar_ != nullptr && current_menubar_->get_parent() == &layout_box_)
        layout_box_.remove(*current_menubar_);
    current_menubar_ = nullptr;
    PageWindow::clear_current_page();
}

// Leaves the old page, swaps the notebook page, menu bar and shortcuts, makes the new page
// current, and then updates what depends on the current page: search bar, sidebar cursor,
// properties and text panel.
void LibraryWindow::switch_to_page(Page *page) {
    CHECK_OR_RETURN(page != nullptr);
    Page *old_page = get_current_page();
    // Asking for the page already shown does nothing. This also ends the round trip if placing the
    // sidebar cursor below reports a selection again.
    if (page == old_page)
        return;
    // Pages that no sidebar entry announced get their layout here, at their first showing.
    if (get_page_layout(page) == nullptr)
        add_to_notebook(page);
    if (old_page != nullptr) {
        // The old page is told while it is still the current one and its shortcuts are still in
        // place.
        old_page->switching_from();
        // Names in the sidebar cannot be edited while the photo page is shown; leaving it allows
        // that again.
        if (old_page == photo_page_.get())
            sidebar_tree_->enable_editing();
        remove_accel_group(old_page->get_ui_manager()->get_accel_group());
        for (auto &connection : page_connections_)
            connection.disconnect();
        page_connections_.clear();
    }
    // The notebook is switched before the base class learns of the new page below.
    page_notebook_.set_current_page(get_notebook_pos(page));
    if (current_menubar_ != nullptr && current_menubar_->get_parent() == &layout_box_)
        layout_box_.remove(*current_menubar_);
    // A page without a menu bar shows none.
    current_menubar_ = dynamic_cast<Gtk::MenuBar *>(page->get_ui_manager()->get_widget("/MenuBar"));
    if (current_menubar_ != nullptr) {
        layout_box_.pack_start(*current_menubar_, false, false);
        layout_box_.reorder_child(*current_menubar_, 0);
        // Only the bar itself is shown, here and by the window's show_all: its
        // items follow their actions' visibility, which showing everything
        // inside would override.
        current_menubar_->set_no_show_all(true);
        if (browser_fullscreen_)
            current_menubar_->hide();
        else
            current_menubar_->show();
    }
    add_accel_group(page->get_ui_manager()->get_accel_group());
    if (page == photo_page_.get())
        sidebar_tree_->disable_editing();

    // The qualified call is needed: the window's own set_current_page() leads back here. It comes
    // before should_show_search_bar(), which asks for the current page.
    PageWindow::set_current_page(page);
    toggle_search_bar(should_show_search_bar(), page);

    // Only pages of sidebar entries are in this map. The photo page, person pages and transient
    // pages leave the sidebar cursor where it was.
    auto entry = page_map_.find(page);
    if (entry != page_map_.end()) {
        sidebar_tree_->expand_to_entry(entry->second);
        sidebar_tree_->place_cursor(entry->second, true);
    }
    on_update_properties();
    page->show_all();
    subscribe_for_basic_information(page);
    page->switched_to();
    // Comes last and hides the text panel unless the new page is the photo page.
    update_ocr_panel(page);
}

// ---- OCR side panel ----

void LibraryWindow::create_ocr_panel() {
    // The page area splits into the notebook and, at its right edge, the panel,
    // which show_all leaves alone and which starts hidden.
    page_box_.remove(page_notebook_);
    page_area_split_.pack1(page_notebook_, true, false);
    page_area_split_.pack2(ocr_side_panel_, false, false);
    page_box_.pack_start(page_area_split_, true, true);
    ocr_side_panel_.set_no_show_all(true);
    ocr_side_panel_.hide();
    // Read here because create_layout() switches to the first page before load_configuration()
    // runs.
    ocr_panel_visible_ = Config::get_instance()->get_display_ocr_panel();
    // The panel's box toggle acts on the photo page only while that page is shown; the signal may
    // also come when no photo page has been made.
    connections_.push_back(ocr_side_panel_.signal_boxes_toggled().connect([this](bool on) {
        if (photo_page_ && get_current_page() == photo_page_.get())
            photo_page_->set_ocr_overlay(on);
    }));
}

void LibraryWindow::show_ocr_panel(bool show) {
    // The wish is stored whatever page is shown; update_ocr_panel() decides whether it has an
    // effect now.
    ocr_panel_visible_ = show;
    Config::get_instance()->set_display_ocr_panel(show);
    update_ocr_panel(get_current_page());
}

void LibraryWindow::update_ocr_panel(Page *page) {
    // The panel belongs to the photo page alone. Hiding it also drops its photo, so it does not
    // hold on to a photo that nobody looks at.
    if (!photo_page_ || page != photo_page_.get() || !ocr_panel_visible_) {
        ocr_side_panel_.hide();
        ocr_side_panel_.set_photo(nullptr);
        return;
    }
    // The photo and the state of the boxes are taken over before the panel appears, so it does not
    // show those of an earlier photo.
    ocr_side_panel_.set_photo(photo_page_->get_photo());
    ocr_side_panel_.set_boxes_active(photo_page_->has_ocr_overlay());
    ocr_side_panel_.show();
}

void LibraryWindow::switched_pages(Page *old_page, Page *new_page) {
    AppWindow::switched_pages(old_page, new_page);
    // The three connections follow the view of the page being left, and without this a filter
    // there would still act on the window.
    view_filter_installed_connection_.disconnect();
    view_filter_removed_connection_.disconnect();
    view_filter_refresh_connection_.disconnect();
    if (new_page != nullptr && new_page->get_view()) {
        const std::shared_ptr<ViewCollection> &view = new_page->get_view();
        // A filter that hides items turns the search bar on.
        view_filter_installed_connection_ =
            view->signal_view_filter_installed().connect([this](const std::shared_ptr<ViewFilter> &filter) {
                // A newly installed filter replaces the one before it, so the window listens to
                // one filter at a time.
                view_filter_refresh_connection_.disconnect();
                view_filter_refresh_connection_ =
                    filter->signal_refresh().connect(sigc::mem_fun(*this, &LibraryWindow::on_view_filter_refreshed));
            });
        view_filter_removed_connection_ = view->signal_view_filter_removed().connect(
            [this](const std::shared_ptr<ViewFilter> &) { view_filter_refresh_connection_.disconnect(); });
    }
    // The search actions are told even when there is no new page, so they can let go of the old
    // one.
    get_search_actions()->monitor_page_contents(old_page, new_page);
}

namespace {

// The filter of a searchable page, or null.
std::shared_ptr<SearchViewFilter> search_filter_of(Page *page) {
    // A null page is fine: the cast of null gives null, and so the answer is "no filter".
    auto *searchable = dynamic_cast<SearchablePage *>(page);
    return searchable != nullptr ? searchable->get_search_view_filter() : nullptr;
}

} // namespace

void LibraryWindow::update_common_action_availability(Page *old_page, Page *new_page) {
    // The base class sets its actions first, and the window's two follow.
    AppWindow::update_common_action_availability(old_page, new_page);
    set_common_action_sensitive("CommonDisplaySearchbar", search_filter_of(new_page) != nullptr);
    set_common_action_sensitive("CommonFind", dynamic_cast<CheckerboardPage *>(new_page) != nullptr);
}

// ---- Search bar ----

const std::shared_ptr<SearchFilterActions> &LibraryWindow::get_search_actions() {
    // The common action groups are asked for before the window is complete.
    if (!search_actions_)
        search_actions_ = SearchFilterActions::create();
    return search_actions_;
}

// Copies the stored display choices into the fields and then into the toggles. Setting a toggle to
// the state it already has runs no handler, so the fields cannot be left to the handlers to fill.
void LibraryWindow::load_configuration() {
    Config *config = Config::get_instance();
    search_bar_visible_ = config->get_display_search_bar();
    sidebar_visible_ = config->get_show_sidebar();
    bottom_bar_visible_ = config->get_show_bottom_bar();
    ocr_panel_visible_ = config->get_display_ocr_panel();
    // A different state runs the handler, as a click would.
    set_toggle_state("CommonDisplayBasicProperties", config->get_display_basic_properties());
    set_toggle_state("CommonDisplayExtendedProperties", config->get_display_extended_properties());
    set_toggle_state("CommonDisplaySearchbar", search_bar_visible_);
    set_toggle_state("CommonDisplaySidebar", sidebar_visible_);
    set_toggle_state("CommonDisplayBottomBar", bottom_bar_visible_);
    set_toggle_state("CommonDisplayOcrPanel", ocr_panel_visible_);

    // The trash and the media's events decide two actions' availability.
    for (MediaSourceCollection *collection : {static_cast<MediaSourceCollection *>(library_photo_global.get()),
                                              static_cast<MediaSourceCollection *>(video_global.get())}) {
        // Either collection may be absent, for instance when there is no video support.
        if (collection == nullptr)
            continue;
        connections_.push_back(collection->signal_trashcan_contents_altered().connect(
            [this](const DataObjectList *, const DataObjectList *) {
                set_common_action_sensitive("CommonEmptyTrash", can_empty_trash());
            }));
        connections_.push_back(collection->signal_items_altered().connect(
            [this](const AlterationMap &) { set_common_action_sensitive("CommonJumpToEvent", can_jump_to_event()); }));
    }
    // The signals report changes only, so the state at startup is set by hand.
    set_common_action_sensitive("CommonEmptyTrash", can_empty_trash());
}

void LibraryWindow::on_display_searchbar() {
    // The toggle's handler and show_search_bar() call each other; the round ends because the
    // toggle already has the wanted state the second time.
    if (auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(get_common_action("CommonDisplaySearchbar")))
        show_search_bar(toggle->get_active());
}

bool LibraryWindow::should_show_search_bar() const {
    Page *page = get_current_page();
    // Both are needed: a page that can be searched and the user's wish to see the bar.
    return search_filter_of(page) != nullptr && search_bar_visible_;
}

// Shows or hides the bar for a page and, when showing, ties the page's filter to both the bar and
// the view. Hiding leaves an installed filter in place; show_search_bar() resets the search
// actions for that.
void LibraryWindow::toggle_search_bar(bool show, Page *page) {
    // The toolbar is made late in construct(), and view options may be applied before that.
    if (!search_toolbar_)
        return;
    if (!show) {
        search_toolbar_->hide();
        return;
    }
    std::shared_ptr<SearchViewFilter> filter = search_filter_of(page);
    // Showing requires a searchable page, which callers make sure of through
    // should_show_search_bar().
    CHECK_OR_RETURN(filter != nullptr);
    // Fullscreen hides just the bar. The filter is still installed below, so the same items stay
    // filtered.
    if (browser_fullscreen_)
        search_toolbar_->hide();
    else
        search_toolbar_->show();
    search_toolbar_->set_view_filter(filter);
    page->get_view()->install_view_filter(filter);
}

void LibraryWindow::show_search_bar(bool show) {
    // The field is set before the toggle, so the nested call through the toggle's handler finds
    // the new value.
    search_bar_visible_ = show;
    Config::get_instance()->set_display_search_bar(show);
    // Keep the toggle in step when the bar itself asks to be shown.
    if (auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(get_common_action("CommonDisplaySearchbar"));
        toggle && toggle->get_active() != show)
        toggle->set_active(show);
    Page *page = get_current_page();
    // On a page that cannot be searched only the wish is recorded; it takes effect at the next
    // switch to one that can.
    if (search_filter_of(page) == nullptr)
        return;
    toggle_search_bar(should_show_search_bar(), page);
    // Filters left active behind a closed bar would keep items hidden with no visible sign of why.
    if (!show)
        get_search_actions()->reset();
}

void LibraryWindow::on_view_filter_refreshed() {
    Page *page = get_current_page();
    if (page == nullptr || !page->get_view())
        return;
    const std::shared_ptr<ViewCollection> &view = page->get_view();
    // With 100 items in the view and 40 passing the filter, the bar is turned on; when all 100
    // pass it stays as it is.
    if (view->get_unfiltered_count() > view->get_count()) {
        if (auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(get_common_action("CommonDisplaySearchbar")))
            toggle->set_active(true);
    }
}

Page *LibraryWindow::get_library_page() {
    return library_branch_->get_main_page();
}

void LibraryWindow::switch_to_library_page() {
    // The general fallback of the window, used whenever the shown page is about to go.
    switch_to_page(get_library_page());
}

void LibraryWindow::switch_to_import_queue_page() {
    // The queue's page exists in the window only while its section is shown.
    if (!import_queue_branch_->get_show_branch())
        return;
    // The page may be missing even so, and the window then stays where it is.
    if (Page *page = import_queue_branch_->get_queue_page())
        switch_to_page(page);
}

void LibraryWindow::show_transient_page(Page *page) {
    // The page does not enter page_map_, so it has no sidebar entry. Whoever shows it ends it with
    // close_transient_page().
    add_to_notebook(page);
    switch_to_page(page);
}

void LibraryWindow::close_transient_page(Page *page) {
    // The switch comes first, so that the notebook does not lose the page being shown.
    if (get_current_page() == page)
        switch_to_library_page();
    remove_from_notebook(page);
}

void LibraryWindow::on_page_created(const std::shared_ptr<SidebarPageRepresentative> &entry, Page *page) {
    // An entry reports a page once; a second report would leave the notebook and the map
    // disagreeing, so it ends the program.
    if (page_map_.count(page) != 0)
        g_error("LibraryWindow: !page_map.has_key(page)");
    page_map_[page] = entry;
    add_to_notebook(page);
}

// The counterpart of on_page_created(): leaves the page if it is shown, then drops its layout and
// its map entry. Both must exist, or the program ends.
void LibraryWindow::on_destroying_page(const std::shared_ptr<SidebarPageRepresentative> &, Page *page) {
    if (get_current_page() == page)
        switch_to_library_page();
    remove_from_notebook(page);
    if (page_map_.erase(page) == 0)
        g_error("LibraryWindow: page_map.unset(page)");
}

void LibraryWindow::on_sidebar_entry_selected(const std::shared_ptr<SidebarSelectableEntry> &entry) {
    // Entries without a page of their own, such as mere headings, change nothing when selected.
    if (auto representative = std::dynamic_pointer_cast<SidebarPageRepresentative>(entry))
        if (Page *page = representative->get_page())
            switch_to_page(page);
}

// Picks the page to show when the selected entry vanishes: a related section if that is shown,
// otherwise the Library page.
void LibraryWindow::on_sidebar_selected_entry_removed(const std::shared_ptr<SidebarSelectableEntry> &entry) {
    // The import queue's entry goes when the queue is done, so the photos just imported are the
    // natural next page, provided that section has rows.
    if (std::dynamic_pointer_cast<LibraryImportQueueSidebarEntry>(entry)) {
        if (last_import_branch_->get_show_branch()) {
            auto main = std::dynamic_pointer_cast<SidebarPageRepresentative>(last_import_branch_->get_main_entry());
            if (Page *page = main ? main->get_page() : nullptr) {
                switch_to_page(page);
                return;
            }
        }
    }
    // A removed event or a removed directory of events leads to the events overview.
    if (std::dynamic_pointer_cast<EventsEventEntry>(entry) || std::dynamic_pointer_cast<EventsDirectoryEntry>(entry)) {
        if (events_branch_->get_show_branch())
            if (Page *page = events_branch_->get_master_entry()->get_page()) {
                switch_to_page(page);
                return;
            }
    }
    switch_to_library_page();
}

// Shows a photo on the one photo page, which is made at first use and kept. The pixbuf argument is
// not used. The return override is handed on to the page, which decides where leaving it goes.
void LibraryWindow::switch_to_photo_page(Page *controller, const std::shared_ptr<Photo> &photo,
                                         const Glib::RefPtr<Gdk::Pixbuf> &, Page *return_override) {
    CHECK_OR_RETURN(photo != nullptr);
    if (!photo_page_) {
        photo_page_.reset(Page::create<LibraryPhotoPage>());
        // A hidden panel gets the photo when it is shown.
        connections_.push_back(
            photo_page_->signal_photo_view_changed().connect([this](const std::shared_ptr<Photo> &photo) {
                if (ocr_side_panel_.get_visible())
                    ocr_side_panel_.set_photo(photo);
            }));
        connections_.push_back(photo_page_->signal_ocr_overlay_changed().connect(
            [this](bool on) { ocr_side_panel_.set_boxes_active(on); }));
        add_to_notebook(photo_page_.get());
        // Pending events run here after photo_page_ is set, so a nested call finds the page and
        // does not make a second one.
        spin_event_loop();
    }
    // The photo is set before the switch, because switch_to_page() ends by giving the photo page's
    // current photo to the text panel.
    photo_page_->display_for_collection(controller, photo, nullptr, return_override);
    switch_to_page(photo_page_.get());
}

void LibraryWindow::switch_to_entry(const SidebarEntryPtr &entry) {
    // A null entry casts to null, so an event, tag, album or search without a sidebar entry leaves
    // the window on its page.
    auto representative = std::dynamic_pointer_cast<SidebarPageRepresentative>(entry);
    if (!representative)
        return;
    if (Page *page = representative->get_page())
        switch_to_page(page);
}

void LibraryWindow::switch_to_event(const std::shared_ptr<Event> &event) {
    CHECK_OR_RETURN(event != nullptr);
    switch_to_entry(events_branch_->get_entry_for_event(event));
}

void LibraryWindow::switch_to_tag(const std::shared_ptr<Tag> &tag) {
    CHECK_OR_RETURN(tag != nullptr);
    switch_to_entry(tags_branch_->get_entry_for_tag(tag));
}

void LibraryWindow::switch_to_album(const std::shared_ptr<Album> &album) {
    CHECK_OR_RETURN(album != nullptr);
    switch_to_entry(albums_branch_->get_entry_for_album(album));
}

// ---- People ----

void LibraryWindow::switch_to_people() {
    // The section's root entry leads to its page.
    if (people_branch_)
        switch_to_entry(people_branch_->get_root());
}

PeoplePersonPage *LibraryWindow::get_person_page(int64_t person_id) const {
    auto found = person_pages_.find(person_id);
    return found == person_pages_.end() ? nullptr : found->second.get();
}

void LibraryWindow::switch_to_person(int64_t person_id) {
    // The person may have been merged or deleted since the caller got the id; the directory of
    // people is shown instead of an empty page.
    if (!PersonTable::get_instance()->get_person(person_id)) {
        switch_to_people();
        return;
    }
    PeoplePersonPage *page = get_person_page(person_id);
    // A person page is made at the first visit and reused afterwards. It is stored before it
    // enters the notebook, so person_pages_ owns it from the start.
    if (page == nullptr) {
        page = PeoplePersonPage::create(person_id);
        person_pages_[person_id].reset(page);
        add_to_notebook(page);
    }
    switch_to_page(page);
}

void LibraryWindow::rename_in_sidebar(const SidebarEntryPtr &entry, const char *missing_message) {
    // An object can lack an entry, for example while its section is hidden; that is logged at
    // debug level and the name is left alone.
    if (!entry) {
        LOG_DEBUG("%s", missing_message);
        return;
    }
    sidebar_tree_->rename_entry_in_place(entry);
}

void LibraryWindow::rename_event_in_sidebar(const std::shared_ptr<Event> &event) {
    CHECK_OR_RETURN(event != nullptr);
    rename_in_sidebar(events_branch_->get_entry_for_event(event), "No event entry found for rename");
}

void LibraryWindow::rename_tag_in_sidebar(const std::shared_ptr<Tag> &tag) {
    CHECK_OR_RETURN(tag != nullptr);
    rename_in_sidebar(tags_branch_->get_entry_for_tag(tag), "No tag entry found for rename");
}

void LibraryWindow::rename_album_in_sidebar(const std::shared_ptr<Album> &album) {
    CHECK_OR_RETURN(album != nullptr);
    rename_in_sidebar(albums_branch_->get_entry_for_album(album), "No album entry found for rename");
}

void LibraryWindow::switch_to_saved_search(const std::shared_ptr<SavedSearch> &search) {
    CHECK_OR_RETURN(search != nullptr);
    switch_to_entry(saved_search_branch_->get_entry_for_saved_search(search));
}

void LibraryWindow::rename_search_in_sidebar(const std::shared_ptr<SavedSearch> &search) {
    CHECK_OR_RETURN(search != nullptr);
    rename_in_sidebar(saved_search_branch_->get_entry_for_saved_search(search), "No search entry found for rename");
}

void LibraryWindow::open_photo_by_id(int64_t photo_id) {
    std::shared_ptr<LibraryPhoto> photo =
        library_photo_global ? library_photo_global->fetch(PhotoID(photo_id)) : nullptr;
    // Unknown, trashed and offline ids are not in the collection and leave the window untouched.
    if (!photo)
        return;
    // Leaving the photo page goes back where the call came from (the photo page
    // itself would return to itself).
    Page *remembered = get_current_page() == photo_page_.get() ? nullptr : get_current_page();
    // The page to return to was noted above, before this switch changes the current page. The
    // Library page then serves as the photo page's collection, so the neighbours of the photo are
    // those of the whole library.
    switch_to_library_page();
    switch_to_photo_page(get_library_page(), photo, {}, remembered);
}

// Asks for a name and makes the album, with the given media if any. True means that the album
// exists and is shown; cancelling, a name in use and a failed command give false.
bool LibraryWindow::create_album(const std::optional<std::vector<std::shared_ptr<MediaSource>>> &media) {
    AlbumNameDialog dialog(_("New Album"), std::nullopt);
    std::optional<std::string> name = dialog.execute();
    if (!name)
        return false;
    // Checked before the command runs, so a refused name leaves nothing in the undo history.
    if (album_global && album_global->exists(*name)) {
        AppWindow::error_message(Resources::album_exists_message(*name), this);
        return false;
    }
    // Absent media stay nullopt in the command, which is kept apart from an empty list of ids.
    std::optional<std::vector<std::string>> ids;
    if (media)
        ids = Album::source_ids_of(DataSourceList(media->begin(), media->end()));
    get_command_manager()->execute(NewAlbumCommand::create(*name, ids));
    // The command hands back no album, so it is looked up by its name, which was free a moment
    // ago.
    std::shared_ptr<Album> album = album_global ? album_global->fetch_by_name(*name) : nullptr;
    if (!album)
        return false;
    switch_to_album(album);
    return true;
}

// ---- View options ----

void LibraryWindow::apply_view_options() {
    // The one place that decides what is visible. It reads the settings, so handlers have to store
    // a change before they call it. Fullscreen overrides the settings without changing them, and
    // leaving it brings the former layout back.
    Config *config = Config::get_instance();
    left_column_split_.set_visible(!browser_fullscreen_ && config->get_show_sidebar());
    const bool bottom_bar = !browser_fullscreen_ && config->get_show_bottom_bar();
    // Toolbars of pages not shown are set too, so a later switch needs no further work.
    for (auto &[page, layout] : page_layouts_)
        if (Gtk::Toolbar *toolbar = layout->get_toolbar())
            toolbar->set_visible(bottom_bar);
    if (current_menubar_ != nullptr)
        current_menubar_->set_visible(!browser_fullscreen_);
    toggle_search_bar(should_show_search_bar(), get_current_page());
}

void LibraryWindow::set_browser_fullscreen(bool fullscreen) {
    // Repeating the current state must not send another request to the window manager.
    if (fullscreen == browser_fullscreen_)
        return;
    browser_fullscreen_ = fullscreen;
    // The parameter hides the member function of the same name, hence the explicit this.
    if (fullscreen)
        this->fullscreen();
    else
        unfullscreen();
    apply_view_options();
}

void LibraryWindow::on_fullscreen() {
    set_browser_fullscreen(!browser_fullscreen_);
}

void LibraryWindow::show_all_vfunc() {
    // Showing everything also shows the panes the user switched off, so they are hidden again
    // right afterwards.
    AppWindow::show_all_vfunc();
    if (!get_toggle_state("CommonDisplayBasicProperties"))
        properties_frame_.hide();
    apply_view_options();
}

std::string LibraryWindow::get_app_role() {
    return _("Photo Manager");
}

void LibraryWindow::on_quit() {
    Config *config = Config::get_instance();
    // The window's state is stored before the base class goes on quitting, while the widgets can
    // still be asked.
    config->set_library_window_state(is_maximized(), get_dimensions());
    config->set_sidebar_position(window_split_.get_position());
    config->set_photo_thumbnail_scale(MediaPage::get_global_thumbnail_scale());
    AppWindow::on_quit();
}

bool LibraryWindow::on_key_press_event(GdkEventKey *event) {
    CHECK_OR_RETURN_VAL(event != nullptr, false);
    // With the focus in the sidebar, keys the tree understands go to it first; otherwise the
    // window's shortcuts, tried next, could take them.
    if (sidebar_tree_->has_focus() && SidebarTree::is_keypress_interpreted(event)) {
        gboolean handled = FALSE;
        g_signal_emit_by_name(sidebar_tree_->gobj(), "key-press-event", event, &handled);
        // A key the tree declines goes on along the usual way.
        if (handled)
            return true;
    }
    if (AppWindow::on_key_press_event(event))
        return true;
    // Escape clears the search bar's filters while the bar is on; the key is taken
    // either way.
    const char *name = gdk_keyval_name(event->keyval);
    // Key values without a name give null and cannot be Escape.
    if (name == nullptr || std::string(name) != "Escape")
        return false;
    if (search_bar_visible_)
        get_search_actions()->reset();
    return true;
}

// ---- Actions ----

std::vector<Glib::RefPtr<Gtk::ActionGroup>> LibraryWindow::create_common_action_groups() {
    // The base class's groups come first, and the window's group and the search group are added
    // behind them.
    std::vector<Glib::RefPtr<Gtk::ActionGroup>> groups = AppWindow::create_common_action_groups();
    common_action_group_ = Gtk::ActionGroup::create("LibraryWindowGlobalActionGroup");
    Glib::RefPtr<Gtk::Action> import =
        Gtk::Action::create("CommonFileImport", Gtk::StockID("orvantello-import"), _("_Import From Folder..."),
                            _("Import photos from disk to library"));
    common_action_group_->add(import, Gtk::AccelKey("<Ctrl>I"), sigc::mem_fun(*this, &LibraryWindow::on_file_import));
    common_action_group_->add(Gtk::Action::create("CommonSortEvents", _("Sort _Events")));
    common_action_group_->add(
        Gtk::Action::create("CommonPreferences", Gtk::StockID("gtk-preferences"), _("_Preferences")),
        [] { PreferencesDialog::show(); });
    common_action_group_->add(Gtk::Action::create("CommonEmptyTrash", Gtk::StockID("gtk-clear"), _("Empty T_rash"),
                                                  _("Delete all photos in the trash")),
                              sigc::mem_fun(*this, &LibraryWindow::on_empty_trash));
    common_action_group_->add(Gtk::Action::create("CommonJumpToEvent", _("View Eve_nt for Photo")),
                              sigc::mem_fun(*this, &LibraryWindow::on_jump_to_event));
    common_action_group_->add(Gtk::Action::create("CommonFind", Gtk::StockID("gtk-find"), _("_Find"),
                                                  _("Find photos and videos by search criteria")),
                              sigc::mem_fun(*this, &LibraryWindow::on_find));
    common_action_group_->add(Gtk::Action::create("CommonFilterPhotos", _("_Filter Photos")));
    common_action_group_->add(Gtk::Action::create("CommonNewSearch", _("Ne_w Search...")), Gtk::AccelKey("<Ctrl>S"),
                              [] { SavedSearchDialog::create()->show(); });

    // The display toggles start from the mirrored flags (the panes' toggles off);
    // the stored states are set at the end of construction, through the same
    // handlers as a click.
    common_action_group_->add(Gtk::ToggleAction::create("CommonDisplayBasicProperties", _("_Basic Information"),
                                                        _("Display basic information for the selection"), false),
                              Gtk::AccelKey("<Ctrl><Shift>I"), [this] { on_display_basic_properties(); });
    common_action_group_->add(Gtk::ToggleAction::create("CommonDisplayExtendedProperties", _("E_xtended Information"),
                                                        _("Display extended information for the selection"), false),
                              Gtk::AccelKey("<Ctrl><Shift>X"), [this] { on_display_extended_properties(); });
    Glib::RefPtr<Gtk::ToggleAction> search_bar =
        Gtk::ToggleAction::create("CommonDisplaySearchbar", Gtk::StockID("gtk-find"), _("_Search Bar"),
                                  _("Display the search bar"), search_bar_visible_);
    search_bar->property_short_label() = _("Find");
    search_bar->set_is_important(true);
    common_action_group_->add(search_bar, Gtk::AccelKey("F8"),
                              sigc::mem_fun(*this, &LibraryWindow::on_display_searchbar));
    common_action_group_->add(
        Gtk::ToggleAction::create("CommonDisplaySidebar", _("_Sidebar"), _("Display the sidebar"), sidebar_visible_),
        [this] { on_display_sidebar(); });
    common_action_group_->add(Gtk::ToggleAction::create("CommonDisplayBottomBar", _("_Bottom Bar"),
                                                        _("Display the bottom bar"), bottom_bar_visible_),
                              [this] { on_display_bottom_bar(); });
    common_action_group_->add(Gtk::ToggleAction::create("CommonDisplayOcrPanel", _("Text in _This Photo"),
                                                        _("Display recognized text beside the photo"),
                                                        ocr_panel_visible_),
                              [this] { show_ocr_panel(get_toggle_state("CommonDisplayOcrPanel")); });

    // The events sort order: its setting gives the initial value, and each change
    // is stored.
    Gtk::RadioAction::Group sort_group;
    // The two radio actions share a group and carry the values 0 and 1, which get_events_sort()
    // returns and on_events_sort_changed() turns into the setting.
    Glib::RefPtr<Gtk::RadioAction> ascending =
        Gtk::RadioAction::create(sort_group, "CommonSortEventsAscending", Gtk::Stock::SORT_ASCENDING, _("_Ascending"),
                                 _("Sort photos in an ascending order"));
    ascending->property_value() = 0;
    Glib::RefPtr<Gtk::RadioAction> descending =
        Gtk::RadioAction::create(sort_group, "CommonSortEventsDescending", Gtk::Stock::SORT_DESCENDING,
                                 _("D_escending"), _("Sort photos in a descending order"));
    descending->property_value() = 1;
    common_action_group_->add(ascending);
    common_action_group_->add(descending);
    // Activating one of the two turns the other off, as they share a group.
    if (Config::get_instance()->get_events_sort_ascending())
        ascending->set_active(true);
    else
        descending->set_active(true);
    // Connected after the initial choice, so starting up does not write the setting back. GTK
    // sends "changed" on each member of the group, so one of them is enough.
    ascending->signal_changed().connect(sigc::mem_fun(*this, &LibraryWindow::on_events_sort_changed));
    groups.push_back(common_action_group_);
    groups.push_back(get_search_actions()->get_action_group());
    return groups;
}

// Gives the value of the active radio action, 0 for ascending and 1 for descending, whichever of
// the two is asked. Before the actions exist the answer is 1.
int LibraryWindow::get_events_sort() const {
    auto action = common_action_group_ ? Glib::RefPtr<Gtk::RadioAction>::cast_dynamic(
                                             common_action_group_->get_action("CommonSortEventsAscending"))
                                       : Glib::RefPtr<Gtk::RadioAction>();
    return action ? action->get_current_value() : 1;
}

void LibraryWindow::on_events_sort_changed(const Glib::RefPtr<Gtk::RadioAction> &current) {
    // The argument is the action that became active, so its value is the new choice.
    Config::get_instance()->set_events_sort_ascending(current->get_current_value() == 0);
}

std::shared_ptr<Event> LibraryWindow::get_jump_event() const {
    Page *page = get_current_page();
    // Just one selected item gives a clear event; with none or several there is nothing to jump
    // to.
    if (page == nullptr || !page->get_view() || page->get_view()->get_selected_count() != 1)
        return nullptr;
    std::shared_ptr<DataSource> source = page->get_view()->get_selected_source_at(0);
    if (auto event = std::dynamic_pointer_cast<Event>(source))
        return event;
    // A photo or video without an event gives null here, which switches the action off.
    if (auto media = std::dynamic_pointer_cast<MediaSource>(source))
        return media->get_event();
    return nullptr;
}

bool LibraryWindow::can_jump_to_event() const {
    return get_jump_event() != nullptr;
}

void LibraryWindow::on_jump_to_event() {
    // A selected event is sensitive by the availability rule, so activating the
    // action shows it too.
    if (std::shared_ptr<Event> event = get_jump_event())
        switch_to_event(event);
}

bool LibraryWindow::can_empty_trash() const {
    // One trashed photo or video is enough, and an absent collection counts as empty.
    return (library_photo_global && library_photo_global->get_trashcan_count() > 0) ||
           (video_global && video_global->get_trashcan_count() > 0);
}

void LibraryWindow::on_empty_trash() {
    // The trashed media are gathered into a list of their own first, because removing them changes
    // the trashcans they come from.
    std::vector<std::shared_ptr<MediaSource>> trashed;
    for (MediaSourceCollection *collection : {static_cast<MediaSourceCollection *>(library_photo_global.get()),
                                              static_cast<MediaSourceCollection *>(video_global.get())})
        if (collection != nullptr)
            for (const std::shared_ptr<MediaSource> &media : collection->get_trashcan_contents())
                trashed.push_back(media);
    remove_from_app(trashed, _("Empty Trash"), _("Emptying Trash..."));
    // The history goes whether or not the removal was confirmed.
    get_command_manager()->reset();
}

void LibraryWindow::on_find() {
    // Turning the toggle on shows the bar through its handler before the focus moves into it; if
    // it is on already, only the focus moves.
    if (auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(get_common_action("CommonDisplaySearchbar")))
        toggle->set_active(true);
    if (search_toolbar_)
        search_toolbar_->take_focus();
}

bool LibraryWindow::get_toggle_state(const std::string &name) {
    auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(get_common_action(name));
    // An unknown name reads as off, whereas set_toggle_state() treats it as a programming error.
    return toggle && toggle->get_active();
}

void LibraryWindow::set_toggle_state(const std::string &name, bool active) {
    auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(get_common_action(name));
    if (!toggle)
        g_error("LibraryWindow: missing toggle action %s", name.c_str());
    // Runs the action's handler only if the state really changes.
    toggle->set_active(active);
}

void LibraryWindow::on_display_sidebar() {
    sidebar_visible_ = get_toggle_state("CommonDisplaySidebar");
    // Stored before the call below, which reads the setting and not the field.
    Config::get_instance()->set_show_sidebar(sidebar_visible_);
    apply_view_options();
}

void LibraryWindow::on_display_bottom_bar() {
    bottom_bar_visible_ = get_toggle_state("CommonDisplayBottomBar");
    // As with the sidebar, the setting must be current before the view options are applied.
    Config::get_instance()->set_show_bottom_bar(bottom_bar_visible_);
    apply_view_options();
}

// ---- Properties panes ----

void LibraryWindow::on_display_basic_properties() {
    const bool show = get_toggle_state("CommonDisplayBasicProperties");
    if (show) {
        // While hidden the pane is not refreshed, so it is brought up to date before it appears.
        basic_properties_->update_properties(get_current_page());
        properties_frame_.show();
    } else {
        properties_frame_.hide();
    }
    Config::get_instance()->set_display_basic_properties(show);
}

void LibraryWindow::on_display_extended_properties() {
    // The window's own show and hide store the choice.
    if (get_toggle_state("CommonDisplayExtendedProperties")) {
        // Refreshed before showing, because on_update_properties_now() skips the window while it
        // is hidden.
        extended_properties_->update_properties(get_current_page());
        extended_properties_->show_all();
    } else {
        extended_properties_->hide();
    }
}

void LibraryWindow::sync_extended_properties(bool show) {
    if (auto toggle =
            Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(get_common_action("CommonDisplayExtendedProperties")))
        toggle->set_active(show);
    Config::get_instance()->set_display_extended_properties(show);
}

void LibraryWindow::on_update_properties() {
    // Waits for idle, so signals sent in the middle of a change do not fill the panes with a
    // half-changed selection.
    if (properties_scheduler_)
        properties_scheduler_->at_idle();
}

void LibraryWindow::on_update_properties_now() {
    // Hidden panes are skipped; their own toggle handlers refresh them when they are shown.
    if (properties_frame_.get_visible())
        basic_properties_->update_properties(get_current_page());
    if (extended_properties_->get_visible())
        extended_properties_->update_properties(get_current_page());
}

void LibraryWindow::subscribe_for_basic_information(Page *page) {
    // The subscriptions of the page left before go first, or changes there would keep refreshing
    // the panes.
    for (auto &connection : properties_connections_)
        connection.disconnect();
    properties_connections_.clear();
    if (page == nullptr || !page->get_view())
        return;
    const std::shared_ptr<ViewCollection> &view = page->get_view();
    // Selection, item data, contents and visibility each change what the panes sum up, so each of
    // the four leads to a refresh.
    properties_connections_.push_back(
        view->signal_items_state_changed().connect([this](const DataObjectList &) { on_update_properties(); }));
    properties_connections_.push_back(
        view->signal_items_altered().connect([this](const AlterationMap &) { on_update_properties(); }));
    properties_connections_.push_back(view->signal_contents_altered().connect(
        [this](const DataObjectList *, const DataObjectList *) { on_update_properties(); }));
    properties_connections_.push_back(
        view->signal_items_visibility_changed().connect([this](const DataObjectList &) { on_update_properties(); }));
}

void LibraryWindow::update_common_actions(Page *page, int selected_count, int count) {
    // Asked again on each update, since the trash can change without the selection changing.
    set_common_action_sensitive("CommonEmptyTrash", can_empty_trash());
    // An event's own page hides the action: it already shows its event.
    if (Glib::RefPtr<Gtk::Action> jump = get_common_action("CommonJumpToEvent")) {
        jump->set_visible(dynamic_cast<EventPage *>(page) == nullptr);
        jump->set_sensitive(can_jump_to_event());
    }
    set_common_action_sensitive("CommonFullscreen", true);
    // The base class goes last here and has the final word on its own actions.
    AppWindow::update_common_actions(page, selected_count, count);
}

void LibraryWindow::replace_common_placeholders(const Glib::RefPtr<Gtk::UIManager> &ui) {
    // The window's items for the places a page's menus have, in groups with a
    // separator between two groups. The placeholders get theirs where they stand;
    // the Edit and View menus end with the window's own actions.
    struct Items {
        // Where the items go: a placeholder, or a menu that is added to at its end.
        const char *path;
        // A separator precedes each group but the first. An empty first group therefore puts a
        // separator before the window's own items, as in the Edit and View menus; the five groups
        // of the filter menu get four.
        std::vector<std::vector<const char *>> groups;
    };
    static const Items items[] = {
        {"/MenuBar/FileMenu/FileImportPlaceholder", {{"CommonFileImport"}}},
        {"/MenuBar/FileMenu/FileQuitPlaceholder", {{"CommonQuit"}}},
        {"/MenuBar/EditMenu/EditUndoRedoPlaceholder", {{"CommonUndo", "CommonRedo"}}},
        {"/MenuBar/EditMenu/EditSelectAllPlaceholder", {{"CommonSelectAll"}}},
        {"/MenuBar/ViewMenu/FilterPhotos/FilterPhotosPlaceholder",
         {{"CommonDisplayFlagged"},
          {"CommonDisplayPhotos", "CommonDisplayVideos", "CommonDisplayRaw"},
          {"CommonDisplayRejectedOrHigher", "CommonDisplayUnratedOrHigher", "CommonDisplayOneOrHigher",
           "CommonDisplayTwoOrHigher", "CommonDisplayThreeOrHigher", "CommonDisplayFourOrHigher",
           "CommonDisplayFiveOrHigher"},
          {"CommonDisplayOneOnly", "CommonDisplayTwoOnly", "CommonDisplayThreeOnly", "CommonDisplayFourOnly",
           "CommonDisplayFiveOnly"},
          {"CommonDisplayRejectedOnly"}}},
        {"/MenuBar/HelpMenu/HelpPlaceholder", {{"CommonHelpContents", "CommonHelpFAQ"}, {"CommonAbout"}}},
        {"/MenuBar/EditMenu", {{}, {"CommonFind", "CommonNewSearch", "CommonEmptyTrash", "CommonPreferences"}}},
        {"/MenuBar/ViewMenu",
         {{},
          {"CommonJumpToEvent", "CommonDisplayBasicProperties", "CommonDisplayExtendedProperties",
           "CommonDisplaySearchbar", "CommonDisplaySidebar", "CommonDisplayBottomBar", "CommonDisplayOcrPanel"}}},
    };
    // The page's layout as text, taken before anything is added, so the test below sees only what
    // the page itself defines.
    const Glib::ustring layout = ui->get_ui();
    // Separators are named apart: the manager would take a second one of the same
    // name in one menu for the first.
    int separators = 0;
    for (const Items &entry : items) {
        const std::string path = entry.path;
        // Looks for the last part of the path: "/MenuBar/EditMenu" needs name="EditMenu" in the
        // layout. Entries the page has no place for are skipped, as GTK warns when items are added
        // to a path that does not exist.
        if (layout.find("name=\"" + path.substr(path.rfind('/') + 1) + "\"") == Glib::ustring::npos)
            continue;
        const Gtk::UIManager::ui_merge_id id = ui->new_merge_id();
        for (size_t group = 0; group < entry.groups.size(); ++group) {
            if (group > 0)
                ui->add_ui_separator(id, path, "CommonSeparator" + std::to_string(++separators),
                                     Gtk::UI_MANAGER_SEPARATOR, false);
            // With top given as false, items are appended, so they appear in the order of the
            // table.
            for (const char *action : entry.groups[group])
                ui->add_ui(id, path, action, action, Gtk::UI_MANAGER_MENUITEM, false);
        }
    }
}

// ---- Imports ----

void LibraryWindow::enqueue_batch_import(const std::shared_ptr<BatchImport> &batch, bool allow_user_cancel) {
    // The branch owns the queue and starts the batch when its turn comes.
    import_queue_branch_->enqueue_and_schedule(batch, allow_user_cancel);
}

void LibraryWindow::import_reporter(const std::shared_ptr<ImportManifest> &manifest) {
    ImportUI::report_manifest(manifest, true);
}

// Turns URIs into one batch and queues it. True means that a batch was queued; a refused home
// directory import or a list without a usable URI gives false.
bool LibraryWindow::dispatch_import_jobs(const std::vector<std::string> &uris, const std::string &job_name,
                                         bool copy_to_library) {
    Glib::RefPtr<Gio::File> library = AppDirs::get_import_dir();
    // The question comes up when the import directory is the home directory itself. Agreeing
    // silences it for this window; cancelling leaves it to be asked the next time.
    if (ask_about_home_import_ && library && library->equal(Gio::File::create_for_path(Glib::get_home_dir()))) {
        const std::string message = printf_text(
            _("Orvantello is configured to import photos to your home directory.\nWe recommend changing this in "
              "<span weight=\"bold\">Edit %s Preferences</span>.\nDo you want to continue importing photos?"),
            "\u25B8");
        if (AppWindow::affirm_cancel_question(message, _("_Import"), _("Library Location"), this) ==
            Gtk::RESPONSE_CANCEL)
            return false;
        ask_about_home_import_ = false;
    }
    BatchImportJobList jobs;
    for (const std::string &uri : uris) {
        Glib::RefPtr<Gio::File> file = Gio::File::create_for_uri(uri);
        // Some remote places have no local path. Each such URI is reported and skipped, and the
        // others are still imported.
        if (file->get_path().empty()) {
            AppWindow::error_message(_("Photos cannot be imported from this directory."), this);
            continue;
        }
        jobs.push_back(FileImportJob::create(file, copy_to_library));
    }
    if (jobs.empty())
        return false;
    std::shared_ptr<BatchImport> batch =
        BatchImport::create(std::move(jobs), job_name,
                            [this](const std::shared_ptr<ImportManifest> &manifest,
                                   const std::shared_ptr<BatchImportRoll> &) { import_reporter(manifest); });
    // Queued before the switch, because the queue's page can only be shown while its section is.
    enqueue_batch_import(batch, true);
    switch_to_import_queue_page();
    return true;
}

// Settles the action of a drop and starts its import. The caller passes the action on to the
// source program, so it is changed to copy or link once the user has chosen.
bool LibraryWindow::handle_external_drop(const std::vector<std::string> &uris, Gdk::DragAction &action) {
    if (action == Gdk::ACTION_ASK) {
        bool outside = false;
        // One file outside the import directory is enough to ask; if all lie inside, they are
        // linked without a question.
        for (const std::string &uri : uris)
            if (!AppDirs::is_in_import_dir(Gio::File::create_for_uri(uri))) {
                outside = true;
                break;
            }
        if (outside) {
            const int answer = copy_files_dialog();
            // Accept means copy and reject means link. Any other answer, such as closing the
            // dialog, cancels the drop.
            if (answer == Gtk::RESPONSE_ACCEPT) {
                action = Gdk::ACTION_COPY;
                return dispatch_import_jobs(uris, "drag-and-drop", true);
            }
            if (answer != Gtk::RESPONSE_REJECT)
                return false;
        }
        action = Gdk::ACTION_LINK;
        return dispatch_import_jobs(uris, "drag-and-drop", false);
    }
    return dispatch_import_jobs(uris, "drag-and-drop", action == Gdk::ACTION_COPY);
}

void LibraryWindow::external_drop_handler(const Glib::RefPtr<Gdk::DragContext> &context, const SidebarEntryPtr &,
                                          const Gtk::SelectionData &data, guint, guint time) {
    // Through GTK itself: gtkmm's list of the dropped URIs never frees them.
    std::vector<std::string> uris;
    // Gives null when the data is no list of URIs, which leaves the list empty. The strings are
    // copied, so the array is freed as a whole.
    if (gchar **list = gtk_selection_data_get_uris(const_cast<GtkSelectionData *>(data.gobj()))) {
        for (gchar **uri = list; *uri != nullptr; ++uri)
            uris.emplace_back(*uri);
        g_strfreev(list);
    }
    Gdk::DragAction action = context->get_action();
    // A drop that queues nothing is reported as failed, so the source program
    // learns that nothing was taken.
    const bool success = handle_external_drop(uris, action);
    // The settled action is written into the context, replacing "ask" before the drag is finished.
    context->gobj()->action = static_cast<GdkDragAction>(action);
    context->drag_finish(success, false, time);
}

// Ctrl asks for a copy and Ctrl with Shift for a link. No modifier, Shift alone, or any
// combination with Alt leaves the question to the dialog.
Gdk::DragAction LibraryWindow::get_drag_action_for_modifiers(Gdk::ModifierType modifiers) {
    const bool ctrl = (modifiers & Gdk::CONTROL_MASK) != 0;
    const bool alt = (modifiers & Gdk::MOD1_MASK) != 0;
    const bool shift = (modifiers & Gdk::SHIFT_MASK) != 0;
    if (ctrl && !alt)
        return shift ? Gdk::ACTION_LINK : Gdk::ACTION_COPY;
    return Gdk::ACTION_ASK;
}

bool LibraryWindow::on_drag_motion(const Glib::RefPtr<Gdk::DragContext> &context, int, int, guint time) {
    const std::string target = drag_dest_find_target(context);
    // None of the offered types is accepted here. The empty action refuses the drop, and true says
    // that the motion was handled.
    if (target.empty() || target == "NONE") {
        LOG_DEBUG("drag target is GDK_NONE");
        context->drag_status(Gdk::DragAction(0), time);
        return true;
    }
    // A source widget is known only for drags that began in this program; they get the private
    // action instead of copy or link.
    if (gtk_drag_get_source_widget(context->gobj()) != nullptr) {
        context->drag_status(Gdk::ACTION_PRIVATE, time);
        return true;
    }
    // The modifiers are read anew at each motion, so pressing or releasing Ctrl during the drag
    // changes the offered action.
    int x = 0, y = 0;
    Gdk::ModifierType mask = Gdk::ModifierType(0);
    if (Glib::RefPtr<Gdk::Window> window = get_window())
        window->get_pointer(x, y, mask);
    context->drag_status(get_drag_action_for_modifiers(mask), time);
    return true;
}

void LibraryWindow::on_drag_data_received(const Glib::RefPtr<Gdk::DragContext> &context, int, int,
                                          const Gtk::SelectionData &selection_data, guint info, guint time) {
    if (selection_data.get_length() < 0)
        LOG_DEBUG("failed to retrieve SelectionData");
    // Media dragged from this program are already in the library, so the drop ends as unsuccessful
    // and nothing is imported.
    if (gtk_drag_get_source_widget(context->gobj()) != nullptr) {
        context->drag_finish(false, false, time);
        return;
    }
    external_drop_handler(context, nullptr, selection_data, info, time);
}

void LibraryWindow::on_file_import() {
    Gtk::FileChooserDialog chooser(*this, _("Import From Folder"), Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER);
    chooser.add_button(Gtk::Stock::CANCEL, Gtk::RESPONSE_CANCEL);
    chooser.add_button(Gtk::Stock::OK, Gtk::RESPONSE_OK);
    chooser.set_select_multiple(true);
    // Remote folders can be chosen; dispatch_import_jobs() turns away those without a local path.
    chooser.set_local_only(false);
    chooser.set_current_folder(last_import_folder_);
    const int response = chooser.run();
    if (response == Gtk::RESPONSE_OK) {
        std::vector<std::string> uris;
        for (const Glib::ustring &uri : chooser.get_uris())
            uris.push_back(uri);
        if (!uris.empty()) {
            // The defaults suit a folder inside the import directory, whose files are linked where
            // they are, without a question.
            bool copy = false;
            bool go = true;
            // The first chosen folder decides whether to ask, and the answer holds for the whole
            // selection.
            if (!AppDirs::is_in_import_dir(Gio::File::create_for_uri(uris.front()))) {
                const int answer = copy_files_dialog();
                if (answer == Gtk::RESPONSE_CANCEL)
                    go = false;
                // Accept copies; an answer that is neither accept nor cancel links the files in
                // place.
                copy = answer == Gtk::RESPONSE_ACCEPT;
            }
            if (go)
                dispatch_import_jobs(uris, "folders", copy);
        }
    }
    // The folder is remembered for the next time even when the dialog was cancelled, but lasts
    // only as long as the window.
    const std::string folder = chooser.get_current_folder();
    if (!folder.empty())
        last_import_folder_ = folder;
}

// ---- Cameras ----

bool LibraryWindow::is_mount_uri_supported(const std::string &uri) {
    for (const char *scheme : {"gphoto2:", "disk:", "file:"}) {
        if (uri.rfind(scheme, 0) == 0)
            return true;
    }
    return false;
}

const std::set<std::string> &LibraryWindow::get_startup_camera_uris() {
    return startup_camera_uris();
}

void LibraryWindow::mounted_camera_shell_notification(const std::string &uri, bool at_startup) {
    LOG_DEBUG("mount point reported: %s", uri.c_str());
    // Tests the scheme first, so that no mount is looked up for a URI that could not be a camera.
    if (!is_mount_uri_supported(uri)) {
        LOG_DEBUG("Unsupported mount scheme: %s", uri.c_str());
        return;
    }
    // Through the camera table's look-ups, which tests answer.
    if (!CameraTable::get_devices().find_enclosing_mount(uri)) {
        LOG_DEBUG("No mount encloses %s", uri.c_str());
        return;
    }
    // A folder names the directory camera on its "disk:" port.
    std::optional<std::string> port_uri;
    if (uri.rfind("file://", 0) == 0) {
        std::string port = uri;
        for (size_t at = port.find("file://"); at != std::string::npos; at = port.find("file://", at + 5))
            port.replace(at, 7, "disk:");
        port_uri = CameraTable::get_port_uri(port);
    }
    // Mounts reported later are only logged. The remembered URIs serve on_camera_added(), which
    // opens the page of a camera the program was started for.
    if (!at_startup)
        return;
    if (!uri.empty())
        startup_camera_uris().insert(uri);
    // Both forms are kept, as the camera may be found under its mount URI or under its port.
    if (port_uri && !port_uri->empty())
        startup_camera_uris().insert(*port_uri);
}

void LibraryWindow::on_camera_added(const std::shared_ptr<DiscoveredCamera> &camera) {
    // Cameras the program was not started for simply appear in the sidebar and do not change the
    // page.
    if (!camera || !startup_camera_uris().count(camera->uri) || !camera_branch_)
        return;
    // The section adds its own entry for the camera; without one there is no page to go to.
    auto entry = camera_branch_->get_entry_for_camera(camera);
    if (!entry)
        return;
    auto *page = dynamic_cast<ImportPage *>(entry->get_page());
    if (!page)
        return;
    Glib::RefPtr<Gio::Mount> mount = CameraTable::get_devices().find_enclosing_mount(camera->uri);
    // A directory camera is read through its mount and must stay mounted, and a camera without a
    // mount has nothing to release. Other cameras are unmounted first, and their page is shown
    // only if that works.
    if (!mount || camera->uri.rfind("file://", 0) == 0) {
        switch_to_page(page);
        return;
    }
    if (page->unmount_camera(mount))
        switch_to_page(page);
    else
        AppWindow::error_message("Unable to unmount the camera at this time.");
}

// ---- Background progress ----

void LibraryWindow::show_background_progress_bar() {
    // The flag guards against packing the frame twice, which GTK does not allow while it has a
    // parent.
    if (background_progress_displayed_)
        return;
    sidebar_box_.pack_end(background_progress_frame_, false, false);
    background_progress_frame_.show_all();
    background_progress_displayed_ = true;
}

void LibraryWindow::hide_background_progress_bar() {
    if (!background_progress_displayed_)
        return;
    // The frame is a member of the window and is only taken out, ready to be packed again.
    sidebar_box_.remove(background_progress_frame_);
    background_progress_displayed_ = false;
}

// The bar is shared, and a source may act only if its priority is at least that of the source
// shown. While auto-import at 50 holds it, text recognition at 15 can neither change nor stop it;
// once the bar is cleared the priority is 0 and the next report from any source is taken.
void LibraryWindow::stop_pulse_background_progress_bar(int priority, bool clear) {
    if (priority < background_progress_priority_)
        return;
    pulse_timer_.disconnect();
    if (clear)
        clear_background_progress_bar(priority);
}

void LibraryWindow::clear_background_progress_bar(int priority) {
    if (priority < background_progress_priority_)
        return;
    // Called with clear false, which keeps the two functions from calling each other without end.
    stop_pulse_background_progress_bar(priority, false);
    // Gives the bar free. A source that was turned away before appears with its next report.
    background_progress_priority_ = 0;
    background_progress_bar_.set_fraction(0.0);
    background_progress_bar_.set_text("");
    hide_background_progress_bar();
}

void LibraryWindow::start_pulse_background_progress_bar(const std::string &message, int priority) {
    if (priority < background_progress_priority_)
        return;
    // Drops the timer of an earlier pulse; otherwise two timers would move the bar.
    stop_pulse_background_progress_bar(priority, false);
    background_progress_priority_ = priority;
    background_progress_bar_.set_text(message);
    background_progress_bar_.pulse();
    show_background_progress_bar();
    pulse_timer_ = Glib::signal_timeout().connect(
        [this] {
            background_progress_bar_.pulse();
            // True keeps the timer running until pulse_timer_ is disconnected.
            return true;
        },
        PULSE_MSEC);
}

void LibraryWindow::update_background_progress_bar(const std::string &message, int priority, double completed,
                                                   double total) {
    if (priority < background_progress_priority_)
        return;
    // A known total replaces pulsing, so the timer goes before a fraction is set.
    stop_pulse_background_progress_bar(priority, false);
    // Nothing done yet, no total, or everything done clears the bar. It also keeps the division
    // below from a zero total, and the fraction strictly between 0 and 1.
    if (completed <= 0.0 || total <= 0.0 || completed >= total) {
        clear_background_progress_bar(priority);
        return;
    }
    background_progress_priority_ = priority;
    const double fraction = completed / total;
    background_progress_bar_.set_fraction(fraction);
    // The percentage is cut, not rounded: 45 of 60 shows 75%, and 2 of 3 shows 66%.
    background_progress_bar_.set_text(printf_text("%s (%d%%)", message.c_str(), static_cast<int>(fraction * 100.0)));
    show_background_progress_bar();
}

void LibraryWindow::connect_background_progress() {
    // Background workers that do not exist are skipped, and they are not looked for again later.
    if (std::shared_ptr<MetadataWriter> writer = MetadataWriter::get_instance())
        connections_.push_back(writer->signal_progress().connect([this](unsigned completed, unsigned total) {
            update_background_progress_bar(_("Writing metadata to files..."), PRIORITY_METADATA_WRITER, completed,
                                           total);
        }));
    if (library_photo_mimic_manager)
        connections_.push_back(library_photo_mimic_manager->signal_progress().connect([this](int completed, int total) {
            update_background_progress_bar(_("Processing RAW files..."), PRIORITY_MIMICS, completed, total);
        }));
    if (std::shared_ptr<AnalysisOcrIndexer> ocr = AnalysisOcrIndexer::get_instance()) {
        // The bar pulses from the start signal until the first progress report brings a fraction.
        connections_.push_back(ocr->signal_started().connect(
            [this](int) { start_pulse_background_progress_bar(_("Recognizing text..."), PRIORITY_OCR); }));
        connections_.push_back(ocr->signal_progress().connect([this](int completed, int total) {
            update_background_progress_bar(_("Recognizing text..."), PRIORITY_OCR, completed, total);
        }));
        // A run can end before its count reaches the total, so the end signal clears the bar as
        // well.
        connections_.push_back(
            ocr->signal_finished().connect([this](int) { stop_pulse_background_progress_bar(PRIORITY_OCR, true); }));
    }
    if (std::shared_ptr<AnalysisFaceIndexer> faces = AnalysisFaceIndexer::get_instance()) {
        connections_.push_back(faces->signal_started().connect(
            [this](int) { start_pulse_background_progress_bar(_("Detecting faces..."), PRIORITY_FACES); }));
        connections_.push_back(faces->signal_progress().connect([this](int completed, int total) {
            update_background_progress_bar(_("Detecting faces..."), PRIORITY_FACES, completed, total);
        }));
        connections_.push_back(faces->signal_finished().connect(
            [this](int) { stop_pulse_background_progress_bar(PRIORITY_FACES, true); }));
    }
    LibraryMonitorPool *pool = LibraryMonitorPool::get_instance();
    // A monitor installed before the window was built sends no further signal, so it is taken up
    // here. Later ones come through the pool.
    if (std::shared_ptr<LibraryMonitor> monitor = pool->get_monitor())
        on_library_monitor_installed(monitor);
    connections_.push_back(
        pool->signal_monitor_installed().connect(sigc::mem_fun(*this, &LibraryWindow::on_library_monitor_installed)));
    connections_.push_back(
        pool->signal_monitor_destroyed().connect(sigc::mem_fun(*this, &LibraryWindow::on_library_monitor_destroyed)));
}

void LibraryWindow::on_library_monitor_installed(const std::shared_ptr<LibraryMonitor> &monitor) {
    CHECK_OR_RETURN(monitor != nullptr);
    LOG_DEBUG("on_library_monitor_installed: %s", monitor->get_root()->get_path().c_str());
    // The connections to an earlier monitor are dropped first, so that one monitor at a time
    // drives the bar.
    for (auto &connection : monitor_connections_)
        connection.disconnect();
    monitor_connections_.clear();
    monitor_connections_.push_back(monitor->signal_auto_import_preparing().connect([this] {
        start_pulse_background_progress_bar(_("Preparing to auto-import photos..."), PRIORITY_AUTO_IMPORT);
    }));
    // The counts have 64 bits and are passed on as floating point values, which the bar's
    // arithmetic uses anyway.
    monitor_connections_.push_back(
        monitor->signal_auto_import_progress().connect([this](uint64_t completed, uint64_t total) {
            update_background_progress_bar(_("Auto-importing photos..."), PRIORITY_AUTO_IMPORT,
                                           static_cast<double>(completed), static_cast<double>(total));
        }));
    monitor_connections_.push_back(monitor->signal_auto_update_progress().connect([this](int completed, int total) {
        update_background_progress_bar(_("Updating library..."), PRIORITY_AUTO_UPDATE, completed, total);
    }));
    monitor_connections_.push_back(monitor->signal_discovery_started().connect(
        [this] { start_pulse_background_progress_bar(_("Updating library..."), PRIORITY_DISCOVERY); }));
    monitor_connections_.push_back(monitor->signal_discovery_completed().connect(
        [this] { stop_pulse_background_progress_bar(PRIORITY_DISCOVERY, true); }));
    // A monitor closed in the middle of discovery may not report completion, and the bar would go
    // on pulsing.
    monitor_connections_.push_back(
        monitor->signal_closed().connect([this] { stop_pulse_background_progress_bar(PRIORITY_DISCOVERY, true); }));
}

void LibraryWindow::on_library_monitor_destroyed(const std::shared_ptr<LibraryMonitor> &monitor) {
    if (monitor)
        LOG_DEBUG("on_library_monitor_destroyed: %s", monitor->get_root()->get_path().c_str());
    // Leaves the connections to the pool alone, so the next monitor is still noticed.
    for (auto &connection : monitor_connections_)
        connection.disconnect();
    monitor_connections_.clear();
}
