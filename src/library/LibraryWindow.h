// The library window: the main window of library mode. A left column with the
// sidebar (its sections), the background progress bar and the properties frame;
// a notebook with one layout per page (menubar above, the page's toolbar below);
// page switching on sidebar selection and the fallbacks when a page goes; drops
// and folder imports handed to the import queue; camera mount notifications; the
// background progress of the monitors, writers and indexers by priority. Main
// thread only.
//
// The window's own action group "LibraryWindowGlobalActionGroup" holds
// Preferences, Empty Trash, View Event for Photo, Find, New Search, the events
// sort order (a radio group) and the display toggles, set from their settings by
// load_configuration at the end of construction; update_common_action_availability
// and update_common_actions keep their availability. The Basic and Extended
// Information toggles show the properties panes, which the current page's view
// changes refresh through one idle OneShotScheduler ("LibraryWindow properties").
//
// The pages' UI files hold placeholders (FileImportPlaceholder,
// FileQuitPlaceholder, EditUndoRedoPlaceholder, EditSelectAllPlaceholder on the
// grids, HelpPlaceholder, and FilterPhotosPlaceholder in the media grids' View >
// Filter Photos) that replace_common_placeholders fills with the window's common
// items; it also ends every Edit and View menu with the window's own actions.
//
// The sidebar sections are registered in LibraryWindow.cpp ("Sections"): the
// fixed ones in construct (graft_sidebar_branch with each section key and default
// position), the plug-in views in update_plugin_views, the people and categories
// branches in update_people_branch and update_categories_branch, all three run
// again on every "pluggable-activation"; apply_sidebar_order puts the configured
// order first. get_sidebar_sections, set_sidebar_order and
// set_sidebar_section_visible serve the Preferences dialog's Sidebar page and
// apply at once. The window keeps one person page per person (switch_to_person).
#pragma once

#include <gdkmm/color.h>
#include <gtkmm/box.h>
#include <gtkmm/frame.h>
#include <gtkmm/notebook.h>
#include <gtkmm/paned.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/radioaction.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AppWindow.h"
#include "PhotoPage.h"
#include "core/Util.h"
#include "library/OcrPanel.h"
#include "sidebar/Tree.h"

class Album;
class AlbumsBranch;
class BasicProperties;
class ExtendedPropertiesWindow;
class OneShotScheduler;
class BatchImport;
class Event;
class EventsBranch;
class PeoplePersonPage;
class ImportManifest;
class CameraBranch;
class DiscoveredCamera;
class LibraryBranch;
class LibraryFavoritesBranch;
class LibraryImportQueueBranch;
class LibraryLastImportBranch;
class LibraryMonitor;
class LibraryOfflineBranch;
class LibraryTrashBranch;
class MediaSource;
class Photo;
class PluginViewBranch;
class VespPluggable;
class SavedSearch;
class SearchesBranch;
class SearchFilterActions;
class SearchFilterToolbar;
class Tag;
class TagsBranch;

// One page in the notebook: its header (when it has one), the page, its toolbar
// (the window's bottom bar). Destroying the layout never destroys the page or the
// toolbar.
class LibraryWindowPageLayout : public Gtk::VBox {
public:
    explicit LibraryWindowPageLayout(Page *page);
    ~LibraryWindowPageLayout() override;
    Page *get_page() const { return page_; }
    Gtk::Toolbar *get_toolbar() const { return toolbar_; }
    // Unpacks the page, its header and toolbar and forgets them.
    void release_page();

private:
    std::string page_name_;
    Page *page_;
    Gtk::Toolbar *toolbar_;
    Gtk::Widget *header_ = nullptr;
};

// The targets of drops on the window and the sidebar.
enum class LibraryWindowTargetType { URI_LIST = 0, MEDIA_LIST = 1 };

class LibraryWindow : public AppWindow {
public:
    // The window; the progress callback hears the loading of its contents.
    static std::unique_ptr<LibraryWindow> create(const ProgressMonitor &monitor = nullptr);
    ~LibraryWindow() override;

    // The library window, or none (in direct mode or before it exists).
    static LibraryWindow *get_app();
    // The largest thumbnail scale plus 48 pixels.
    static int get_page_min_width();
    // Whether the argument names a camera mount: it begins with "gphoto2:", "disk:"
    // or "file:".
    static bool is_mount_uri_supported(const std::string &uri);
    // The drag action the modifiers held over the window give: copy with Control,
    // link with Control and Shift, ask otherwise (Alt always asks).
    static Gdk::DragAction get_drag_action_for_modifiers(Gdk::ModifierType modifiers);
    // Whether a theme's base colour is light enough for the standard sidebar
    // colour: each component above 0xE000.
    static bool is_light_base_color(const Gdk::Color &color);
    // "#EEE".
    static Gdk::Color get_sidebar_standard_bg_color();
    // The theme's "base_color" of the default settings' colour scheme, when set.
    static std::optional<Gdk::Color> get_theme_base_color();

    // A camera mounted (at start-up: named on the command line).
    void mounted_camera_shell_notification(const std::string &uri, bool at_startup);
    static const std::set<std::string> &get_startup_camera_uris();

    // Pages.
    // A page that is not in the notebook yet (handed in by other code) joins it
    // as a transient page.
    void switch_to_page(Page *page);
    void set_current_page(Page *page) override;
    void clear_current_page() override;
    void switch_to_library_page();
    Page *get_library_page();
    void switch_to_import_queue_page();
    void show_transient_page(Page *page);
    void close_transient_page(Page *page);
    // Shows the photo in the window's single-photo page, opened from the controller
    // page (the pixbuf, when given, is what that page showed of it); leaving it
    // returns to the override, when given, instead of the controller.
    void switch_to_photo_page(Page *controller, const std::shared_ptr<Photo> &photo,
                              const Glib::RefPtr<Gdk::Pixbuf> &pixbuf = {}, Page *return_override = nullptr);
    // Show the page of the object's sidebar entry; without an entry, nothing.
    void switch_to_event(const std::shared_ptr<Event> &event);
    // Shows the saved search's page; without an entry of the search, nothing.
    void switch_to_saved_search(const std::shared_ptr<SavedSearch> &search);
    // Starts renaming the search's sidebar entry in place.
    void rename_search_in_sidebar(const std::shared_ptr<SavedSearch> &search);
    void switch_to_tag(const std::shared_ptr<Tag> &tag);
    void switch_to_album(const std::shared_ptr<Album> &album);
    // People: the section's branch (grafted by the sidebar-section update), the
    // People page, and one page per person made on first use and kept; a person
    // that is gone leads to the People page.
    void switch_to_people();
    void switch_to_person(int64_t person_id);
    PeoplePersonPage *get_person_page(int64_t person_id) const;
    // Start renaming the object's sidebar entry in place.
    void rename_event_in_sidebar(const std::shared_ptr<Event> &event);
    void rename_tag_in_sidebar(const std::shared_ptr<Tag> &tag);
    void rename_album_in_sidebar(const std::shared_ptr<Album> &album);
    // Opens the photo of that id on the photo page, from the Library page; leaving
    // the photo page returns to the page that was current.
    void open_photo_by_id(int64_t photo_id);
    // Asks for the name of a new album holding the media (none: an empty one),
    // refuses a name in use, and shows the album; true when one was made.
    bool create_album(const std::optional<std::vector<std::shared_ptr<MediaSource>>> &media);
    LibraryPhotoPage *get_photo_page() const { return photo_page_.get(); }
    // The OCR side panel beside the photo page, shown while the setting is on.
    void show_ocr_panel(bool show);
    OcrPanel &get_ocr_panel() { return ocr_side_panel_; }

    // Imports.
    void enqueue_batch_import(const std::shared_ptr<BatchImport> &batch, bool allow_user_cancel);
    // Makes one job per URI with a local path and queues them as one batch; false
    // when nothing was queued.
    bool dispatch_import_jobs(const std::vector<std::string> &uris, const std::string &job_name, bool copy_to_library);
    // A drop of URIs from another program with the drag's action (copy, link or
    // ask); action receives the action the drop ends with. True when a batch was
    // queued.
    bool handle_external_drop(const std::vector<std::string> &uris, Gdk::DragAction &action);
    // The folder-import command.
    void on_file_import();
    const std::string &get_last_import_folder() const { return last_import_folder_; }
    void set_last_import_folder(const std::string &folder) { last_import_folder_ = folder; }

    // Background progress by priority (a higher number wins).
    void start_pulse_background_progress_bar(const std::string &message, int priority);
    void stop_pulse_background_progress_bar(int priority, bool clear);
    void update_background_progress_bar(const std::string &message, int priority, double completed, double total);
    void clear_background_progress_bar(int priority);
    bool is_background_progress_displayed() const { return background_progress_displayed_; }
    int get_background_progress_priority() const { return background_progress_priority_; }
    bool is_background_progress_pulsing() const { return pulse_timer_.connected(); }
    Gtk::ProgressBar &get_background_progress_bar() { return background_progress_bar_; }

    // The search bar. show_search_bar stores the choice and shows or hides the bar
    // for the current page when that page can be searched; hiding resets every
    // filter.
    void show_search_bar(bool show);
    // The current page can be searched and the bar is on.
    bool should_show_search_bar() const;
    // Hides the bar, or shows it for the page (which must be searchable), attaching
    // the page's filter to the bar and installing it on the page's view.
    void toggle_search_bar(bool show, Page *page);
    bool is_search_bar_visible() const { return search_bar_visible_; }
    const std::shared_ptr<SearchFilterActions> &get_search_actions();
    SearchFilterToolbar &get_search_toolbar() { return *search_toolbar_; }

    // View options.
    void apply_view_options();
    bool is_browser_fullscreen() const { return browser_fullscreen_; }
    void set_browser_fullscreen(bool fullscreen);

    // The sidebar and its sections.
    SidebarTree &get_sidebar_tree() { return *sidebar_tree_; }
    std::vector<SidebarBranchPtr> get_sidebar_root_branches() const;
    std::optional<std::string> get_sidebar_branch_key(const SidebarBranchPtr &branch) const;
    // The sections for the preferences, each once, visible unless hidden, in the
    // sidebar's order; those without rows now (hidden, or empty and hiding
    // themselves) where the sidebar would show them. Sections that do not exist
    // now (a view whose plug-in is off, people without a face analyser) are left
    // out.
    std::vector<SidebarSectionInfo> get_sidebar_sections() const;
    // Stores the section order and applies it to the sidebar.
    void set_sidebar_order(const std::vector<std::string> &keys);
    // Stores the hidden set and shows or hides the key's section at once (a shown
    // page of a section being hidden gives way to the Library page first).
    void set_sidebar_section_visible(const std::string &key, bool visible);
    // Records the branch under the key (the key joins the registration order once).
    void register_sidebar_branch(const std::string &key, const SidebarBranchPtr &branch);
    // Registers the branch and, unless its key is hidden, grafts it at the position.
    void graft_sidebar_branch(const std::string &key, const SidebarBranchPtr &branch, int position);
    // The configured order first, then the other sections as they stand.
    void apply_sidebar_order();
    // The sections that follow the plug-ins and the analysers' capabilities: one
    // per enabled views plug-in whose required capabilities are available, the
    // people branch while faces are, the categories branch while object or scene
    // labels are. An absent people or categories branch is left alone.
    void update_plugin_views();
    void update_people_branch();
    void update_categories_branch();
    // "pluggable-activation": the three updates, in that order.
    void on_pluggable_activation(const std::shared_ptr<VespPluggable> &pluggable, bool enabled);
    // The people and categories sections' branches (none until their units give
    // them); setting one brings its section up to date.
    void set_people_branch(const SidebarBranchPtr &branch);
    void set_categories_branch(const SidebarBranchPtr &branch);
    const SidebarBranchPtr &get_people_branch() const { return people_branch_; }
    const SidebarBranchPtr &get_categories_branch() const { return categories_branch_; }
    // The plug-in view sections that exist now, by pluggable id.
    const std::map<std::string, std::shared_ptr<PluginViewBranch>> &get_plugin_view_branches() const {
        return plugin_view_branches_;
    }
    const std::shared_ptr<LibraryBranch> &get_library_branch() const { return library_branch_; }
    const std::shared_ptr<LibraryTrashBranch> &get_trash_branch() const { return trash_branch_; }
    const std::shared_ptr<LibraryOfflineBranch> &get_offline_branch() const { return offline_branch_; }
    const std::shared_ptr<LibraryFavoritesBranch> &get_favorites_branch() const { return favorites_branch_; }
    const std::shared_ptr<LibraryLastImportBranch> &get_last_import_branch() const { return last_import_branch_; }
    const std::shared_ptr<LibraryImportQueueBranch> &get_import_queue_branch() const { return import_queue_branch_; }
    const std::shared_ptr<CameraBranch> &get_camera_branch() const { return camera_branch_; }
    const std::shared_ptr<SearchesBranch> &get_saved_search_branch() const { return saved_search_branch_; }
    const std::shared_ptr<EventsBranch> &get_events_branch() const { return events_branch_; }
    const std::shared_ptr<TagsBranch> &get_tags_branch() const { return tags_branch_; }
    const std::shared_ptr<AlbumsBranch> &get_albums_branch() const { return albums_branch_; }
    // The photo or video trash holds something.
    bool can_empty_trash() const;
    // The current page's view has exactly one selected item, an event or a medium
    // with an event.
    bool can_jump_to_event() const;
    // The events sort radio group: 0 ascending, 1 descending (1 without the group).
    int get_events_sort() const;
    // The widgets the view options show and hide.
    Gtk::Widget &get_left_column() { return left_column_split_; }
    Gtk::Notebook &get_page_notebook() { return page_notebook_; }
    Gtk::Widget *get_current_menubar() const { return current_menubar_; }
    LibraryWindowPageLayout *get_page_layout(Page *page) const;
    // The properties panes: the basic pane under the sidebar (in its frame) and
    // the extended information dialog.
    BasicProperties &get_basic_properties() { return *basic_properties_; }
    Gtk::Widget &get_properties_frame() { return properties_frame_; }
    ExtendedPropertiesWindow &get_extended_properties() { return *extended_properties_; }
    // Asks for one refresh of the shown panes at idle; a burst of requests gives one.
    void on_update_properties();

    void on_fullscreen() override;
    std::string get_app_role() override;
    void on_quit() override;
    void replace_common_placeholders(const Glib::RefPtr<Gtk::UIManager> &ui) override;
    void switched_pages(Page *old_page, Page *new_page) override;
    void update_common_action_availability(Page *old_page, Page *new_page) override;
    void update_common_actions(Page *page, int selected_count, int count) override;

protected:
    std::vector<Glib::RefPtr<Gtk::ActionGroup>> create_common_action_groups() override;
    void show_all_vfunc() override;
    bool on_key_press_event(GdkEventKey *event) override;
    bool on_drag_motion(const Glib::RefPtr<Gdk::DragContext> &context, int x, int y, guint time) override;
    void on_drag_data_received(const Glib::RefPtr<Gdk::DragContext> &context, int x, int y,
                               const Gtk::SelectionData &selection_data, guint info, guint time) override;

private:
    // Made only through AppWindow::create<LibraryWindow>(), which create() calls.
    friend class AppWindow;
    LibraryWindow();
    void construct();

    // Registers a section that has just come into being and, unless hidden, grafts
    // it at the position and applies the configured order.
    void show_section(const std::string &key, const SidebarBranchPtr &branch, int position);
    // Shows or drops a section that depends on an analysis capability.
    void update_capability_branch(const std::string &key, const SidebarBranchPtr &branch, bool available, int position);
    // Removes a section from the tree (its shown page giving way to the Library
    // page first); with unregister, also from the maps.
    void remove_sidebar_branch(const SidebarBranchPtr &branch, bool unregister);
    void create_layout(Page *start_page);
    void add_to_notebook(Page *page);
    void remove_from_notebook(Page *page);
    // A page deleted by its owner leaves the window first.
    void on_page_destroyed(Page *page);
    int get_notebook_pos(Page *page);

    void on_page_created(const std::shared_ptr<SidebarPageRepresentative> &entry, Page *page);
    void on_destroying_page(const std::shared_ptr<SidebarPageRepresentative> &entry, Page *page);
    void on_sidebar_entry_selected(const std::shared_ptr<SidebarSelectableEntry> &entry);
    void on_sidebar_selected_entry_removed(const std::shared_ptr<SidebarSelectableEntry> &entry);

    void external_drop_handler(const Glib::RefPtr<Gdk::DragContext> &context, const SidebarEntryPtr &entry,
                               const Gtk::SelectionData &data, guint info, guint time);
    void import_reporter(const std::shared_ptr<ImportManifest> &manifest);

    void on_display_searchbar();
    void on_view_filter_refreshed();
    // The display toggles take their stored states; the trash and media signals
    // start driving the actions' availability.
    void load_configuration();
    void on_empty_trash();
    void on_find();
    void on_display_sidebar();
    void on_display_bottom_bar();
    void on_display_basic_properties();
    void on_display_extended_properties();
    // The extended window was shown or hidden (by the toggle or by its own means).
    void sync_extended_properties(bool show);
    void on_update_properties_now();
    // The current page's view changes ask for a refresh of the panes.
    void subscribe_for_basic_information(Page *page);
    bool get_toggle_state(const std::string &name);
    // A missing toggle ends the program.
    void set_toggle_state(const std::string &name, bool active);
    // The event the jump goes to: the one selected item's, or the item itself.
    std::shared_ptr<Event> get_jump_event() const;

    void show_background_progress_bar();
    void hide_background_progress_bar();
    void connect_background_progress();
    void on_library_monitor_installed(const std::shared_ptr<LibraryMonitor> &monitor);
    void on_library_monitor_destroyed(const std::shared_ptr<LibraryMonitor> &monitor);
    // A camera named at start-up is found: its page is shown (after unmounting it).
    void on_camera_added(const std::shared_ptr<DiscoveredCamera> &camera);
    void on_events_sort_changed(const Glib::RefPtr<Gtk::RadioAction> &current);
    void on_jump_to_event();
    // Selects or renames the entry's row; none logs the message.
    void switch_to_entry(const SidebarEntryPtr &entry);
    void rename_in_sidebar(const SidebarEntryPtr &entry, const char *missing_message);

    std::string last_import_folder_;
    Gtk::VPaned left_column_split_;
    Gtk::HPaned window_split_;
    Gtk::Frame properties_frame_;
    Glib::RefPtr<Gtk::ActionGroup> common_action_group_;
    bool ask_about_home_import_ = true;
    std::unique_ptr<SidebarTree> sidebar_tree_;
    std::shared_ptr<LibraryBranch> library_branch_;
    std::shared_ptr<LibraryTrashBranch> trash_branch_;
    std::shared_ptr<LibraryOfflineBranch> offline_branch_;
    std::shared_ptr<LibraryFavoritesBranch> favorites_branch_;
    std::shared_ptr<LibraryLastImportBranch> last_import_branch_;
    std::shared_ptr<LibraryImportQueueBranch> import_queue_branch_;
    std::shared_ptr<CameraBranch> camera_branch_;
    std::shared_ptr<SearchesBranch> saved_search_branch_;
    std::shared_ptr<EventsBranch> events_branch_;
    std::shared_ptr<TagsBranch> tags_branch_;
    std::shared_ptr<AlbumsBranch> albums_branch_;
    std::map<int64_t, std::unique_ptr<PeoplePersonPage>> person_pages_;
    std::map<Page *, SidebarEntryPtr> page_map_;
    std::map<SidebarBranch *, std::string> branch_keys_;
    std::map<std::string, SidebarBranchPtr> branches_by_key_;
    std::vector<std::string> section_keys_;
    std::set<std::string> hidden_section_keys_;
    // The position each section is grafted at, which places it in the sidebar
    // while no configured order names it.
    std::map<std::string, int> section_positions_;
    std::map<std::string, std::shared_ptr<PluginViewBranch>> plugin_view_branches_;
    SidebarBranchPtr people_branch_;
    SidebarBranchPtr categories_branch_;
    bool browser_fullscreen_ = false;
    std::map<Page *, std::unique_ptr<LibraryWindowPageLayout>> page_layouts_;
    std::map<Page *, sigc::connection> page_destroyed_connections_;
    std::unique_ptr<LibraryPhotoPage> photo_page_;
    std::shared_ptr<SearchFilterActions> search_actions_;
    std::unique_ptr<SearchFilterToolbar> search_toolbar_;
    bool search_bar_visible_ = true;
    sigc::connection view_filter_installed_connection_;
    sigc::connection view_filter_removed_connection_;
    sigc::connection view_filter_refresh_connection_;
    Gtk::VBox sidebar_box_;
    Gtk::Frame background_progress_frame_;
    Gtk::ProgressBar background_progress_bar_;
    bool background_progress_displayed_ = false;
    Gtk::Notebook page_notebook_;
    Gtk::Frame page_frame_;
    Gtk::VBox page_box_;
    Gtk::VBox layout_box_;
    Gtk::Widget *current_menubar_ = nullptr;
    int background_progress_priority_ = 0;
    sigc::connection pulse_timer_;
    std::vector<sigc::connection> connections_;
    std::vector<sigc::connection> monitor_connections_;
    std::vector<sigc::connection> page_connections_;
    Gtk::HPaned page_area_split_;
    OcrPanel ocr_side_panel_;
    bool ocr_panel_visible_ = false;
    bool sidebar_visible_ = true;
    bool bottom_bar_visible_ = true;
    void create_ocr_panel();
    void update_ocr_panel(Page *page);
    std::vector<sigc::connection> properties_connections_;
    std::shared_ptr<OneShotScheduler> properties_scheduler_;
    // Last, so that they leave before the frame and the window they sit in.
    std::unique_ptr<BasicProperties> basic_properties_;
    std::unique_ptr<ExtendedPropertiesWindow> extended_properties_;
};
