// The standard grid of library photos and videos: the actions on the photos
// themselves (rotate, enhance, revert, duplicate, external editors, analysis), its
// toolbar with the date range of the photos on screen and the zoom slider, its
// search filter, and what activating a thumbnail opens. The concrete library pages
// derive from it and say where their sort is stored.
#pragma once

#include <gtkmm/label.h>

#include <memory>
#include <string>

class ExporterUI;

#include "MediaPage.h"
#include "Orientation.h"
#include "SearchFilter.h"
#include "core/ViewFilter.h"
#include "plugins/AnalysisInterfaces.h"

class CollectionPage;
class LibraryPhoto;

// Makes a collection page's thumbnails for the sources its view mirrors.
class CollectionViewManager : public ViewManager {
public:
    explicit CollectionViewManager(CollectionPage &page) : page_(page) {}
    std::shared_ptr<DataView> create_view(const std::shared_ptr<DataSource> &source) override;

private:
    CollectionPage &page_;
};

// The search bar of a collection page: text, favourites, kind of media, rating.
class CollectionPageCollectionSearchViewFilter : public DefaultSearchViewFilter {
public:
    static std::shared_ptr<CollectionPageCollectionSearchViewFilter> create() {
        return std::shared_ptr<CollectionPageCollectionSearchViewFilter>(
            new CollectionPageCollectionSearchViewFilter());
    }
    SearchFilterCriteria get_criteria() override;

protected:
    CollectionPageCollectionSearchViewFilter() = default;
};

class CollectionPage : public MediaPage {
public:
    ~CollectionPage() override;

    void on_set_background();
    // Schedules one update of the timeline label.
    void refresh_timeline();
    // For tests: the label and whether an update waits.
    Gtk::Label *get_timeline_label() const { return timeline_label_; }
    bool is_timeline_update_scheduled() const { return timeline_update_scheduled_; }
    int get_timeline_update_count() const { return timeline_updates_; }

    // The label text of a date range of exposure times (seconds, local time):
    // "Mar 3 - Apr 17, 2021", "Dec 30, 2020 - Jan 2, 2021" or one date.
    static std::string format_timeline(int64_t earliest, int64_t latest);

    std::shared_ptr<SearchViewFilter> get_search_view_filter() override;
    void on_item_activated(const std::shared_ptr<CheckerboardItem> &item, CheckerboardPageActivator activator,
                           const CheckerboardPageKeyboardModifiers &modifiers) override;
    void on_export() override;
    void switched_to() override;

protected:
    // Page::create runs the two phases.
    friend class Page;
    explicit CollectionPage(const std::string &page_name);

    void init_collect_ui_filenames(std::vector<std::string> &ui_filenames) override;
    std::vector<ActionEntry> init_collect_action_entries() override;
    std::vector<std::shared_ptr<InjectionGroup>> init_collect_injection_groups() override;
    void init_actions(int selected_count, int count) override;
    void post_init() override;
    void update_actions(int selected_count, int count) override;
    bool on_ctrl_pressed(GdkEventKey *event) override;
    bool on_ctrl_released(GdkEventKey *event) override;
    bool on_app_key_pressed(GdkEventKey *event) override;

    // The capabilities of the enabled analysers.
    virtual VespMediaAnalysisCapabilities get_analysis_capabilities();

private:
    bool can_revert_selected() const;
    void on_photos_altered(const AlterationMap &map);
    // Visible and sensitive while the one selected photo has recognised text.
    void update_recognized_text_action(int selected_count);
    void on_external_app_changed();
    void on_config_bool_changed(const std::string &path, bool value);
    void set_rotate_related(const char *action);
    void rotate(Rotation rotation, const std::string &name, const std::string &explanation, const std::string &progress,
                const std::string &undo_progress);
    void on_revert();
    void on_external_edit();
    void on_external_edit_raw();
    void on_slideshow();
    std::vector<std::shared_ptr<LibraryPhoto>> selected_library_photos() const;

    void setup_timeline();
    void schedule_timeline_update();
    void update_timeline();

    std::shared_ptr<CollectionPageCollectionSearchViewFilter> search_filter_ =
        CollectionPageCollectionSearchViewFilter::create();
    Gtk::Label *timeline_label_ = nullptr;
    bool timeline_update_scheduled_ = false;
    int timeline_updates_ = 0;
    sigc::connection timeline_idle_;
    std::vector<sigc::connection> connections_;
    // The export of several items that runs, from its start to its completion.
    std::shared_ptr<ExporterUI> exporter_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};
