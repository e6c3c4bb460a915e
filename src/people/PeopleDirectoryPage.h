// The People section and its page: one round tile per person with detected
// faces, named persons first; a header that reports and drives the face scan,
// offers the review of pending suggestions and explains an empty page; the
// person actions; a filter over the names; and merging two persons by dragging
// one tile onto another. Every change runs as an undoable people command.
#pragma once

#include <gtkmm/alignment.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Page.h"
#include "SearchFilter.h"
#include "sidebar/Branch.h"
#include "sidebar/Entry.h"

class OneShotScheduler;
class PeoplePersonItem;

class PeopleMasterDirectoryEntry : public SidebarSimplePageEntry {
public:
    std::string get_sidebar_name() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override;

protected:
    Page *create_page() override;
};

class PeopleBranch : public SidebarBranch {
public:
    static std::shared_ptr<PeopleBranch> create();
    // Every two entries rank equal.
    static int comparator(const SidebarEntryPtr &a, const SidebarEntryPtr &b);
    std::shared_ptr<PeopleMasterDirectoryEntry> get_master_entry() const;

private:
    PeopleBranch();
};

// The text field alone: every word must be part of the name ("Add Name" for an
// unnamed person), without regard to case.
class PeopleDirectoryPagePersonSearchViewFilter : public SearchViewFilter {
public:
    static std::shared_ptr<PeopleDirectoryPagePersonSearchViewFilter> create() {
        return std::shared_ptr<PeopleDirectoryPagePersonSearchViewFilter>(
            new PeopleDirectoryPagePersonSearchViewFilter());
    }
    bool predicate(const DataView &view) override;
    SearchFilterCriteria get_criteria() override;

private:
    PeopleDirectoryPagePersonSearchViewFilter() = default;
};

class PeopleDirectoryPage : public CheckerboardPage {
public:
    static PeopleDirectoryPage *create();
    ~PeopleDirectoryPage() override;

    // Named before unnamed, then more faces, then the names' collation, then id.
    static Comparator<DataObject> get_comparator();

    Gtk::Widget *get_page_header() override;
    void switched_to() override;
    std::string get_view_empty_message() override;
    void on_item_activated(const std::shared_ptr<CheckerboardItem> &item, CheckerboardPageActivator activator,
                           const CheckerboardPageKeyboardModifiers &modifiers) override;
    std::shared_ptr<SearchViewFilter> get_search_view_filter() override;

    // Rebuilds the tiles from the catalogue now.
    void reload();
    // One reload on the next idle, however often asked before it runs.
    void schedule_reload();
    bool is_reload_pending() const;
    int get_reload_count() const { return reload_count_; }

    // Merges the two persons after asking (a named person survives).
    void merge_people(int64_t first, int64_t second);

    // The drag merge as GTK calls it on the grid: the begin takes the one
    // selected tile, motion and drop test the tile under the point.
    void on_drag_begin(const Glib::RefPtr<Gdk::DragContext> &context);
    void on_drag_data_get(const Glib::RefPtr<Gdk::DragContext> &context, Gtk::SelectionData &data, guint info,
                          guint time);
    bool on_drag_motion(const Glib::RefPtr<Gdk::DragContext> &context, int x, int y, guint time);
    bool on_drag_drop(const Glib::RefPtr<Gdk::DragContext> &context, int x, int y, guint time);
    void on_drag_end(const Glib::RefPtr<Gdk::DragContext> &context);
    // Whether a drop at the point merges: a person tile other than the dragged one.
    std::shared_ptr<PeoplePersonItem> drop_target_at(int x, int y) const;
    // What a drop at the point did (true: merged or asked to).
    bool drop_at(int x, int y);
    int64_t get_drag_person_id() const { return drag_person_id_; }

    std::shared_ptr<PeoplePersonItem> get_item_for(int64_t person_id) const;
    int64_t get_review_person_id() const { return review_person_id_; }
    Gtk::Box &get_review_row() { return review_row_; }
    Gtk::Label &get_review_label() { return review_label_; }
    Gtk::Box &get_scan_row() { return scan_row_; }
    Gtk::Label &get_progress_label() { return progress_label_; }
    Gtk::ProgressBar &get_progress_bar() { return progress_bar_; }
    Gtk::Button &get_pause_button() { return pause_button_; }
    Gtk::Box &get_empty_box() { return empty_box_; }
    Gtk::Label &get_empty_label() { return empty_label_; }
    Gtk::Button &get_scan_button() { return scan_button_; }
    // The face indexer's state as the header shows it.
    struct ScanState {
        bool active = false;
        bool paused = false;
        int completed = 0;
        int total = 0;
    };
    // From the face indexer's state now, or from the one given.
    void update_scan_ui();
    void update_scan_ui(const ScanState &state);

    void on_name_person();
    void on_merge_person();
    void on_hide_person();
    void on_set_cover();
    void on_delete_person();
    void on_scan();
    void on_review_suggestions();

protected:
    friend class Page;
    PeopleDirectoryPage();

    void init_collect_ui_filenames(std::vector<std::string> &ui_filenames) override;
    std::vector<ActionEntry> init_collect_action_entries() override;
    std::vector<ToggleActionEntry> init_collect_toggle_action_entries() override;
    void post_init() override;
    void update_actions(int selected_count, int count) override;

private:
    void setup_chrome();
    void setup_drag_merge();
    void update_suggestions();
    void disconnect_signals();
    std::shared_ptr<PeoplePersonItem> selected_item() const;
    void on_show_hidden();
    void on_pause_clicked();

    std::map<int64_t, std::shared_ptr<PeoplePersonItem>> items_;
    std::shared_ptr<PeopleDirectoryPagePersonSearchViewFilter> search_filter_ =
        PeopleDirectoryPagePersonSearchViewFilter::create();
    Gtk::VBox chrome_{false, 4};
    Gtk::HBox review_row_{false, 6};
    Gtk::Label review_label_;
    Gtk::Button review_button_;
    Gtk::HBox scan_row_{false, 6};
    Gtk::Label progress_label_;
    Gtk::ProgressBar progress_bar_;
    Gtk::Button pause_button_;
    Gtk::VBox empty_box_{false, 6};
    Gtk::Label empty_label_;
    Gtk::Label hint_label_;
    Gtk::Alignment scan_alignment_{0.5, 0.5, 0, 0};
    Gtk::Button scan_button_;
    int64_t review_person_id_ = -1;
    int reload_count_ = 0;
    int64_t drag_person_id_ = -1;
    std::shared_ptr<OneShotScheduler> reload_scheduler_;
    std::vector<sigc::connection> connections_;
};
