// The Categories section: one sidebar entry whose page lists the vocabulary's
// categories found in the library as tiles under their group headings, with the
// label-indexing progress above them, an empty state that says why nothing is
// shown, and the toggle that shows the categories the user hid.
#pragma once

#include <gtkmm/alignment.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/table.h>

#include <memory>
#include <vector>

#include "Page.h"
#include "sidebar/Branch.h"
#include "sidebar/Entry.h"

class ContentSearchCategoryMatch;
class ContentSearchCategoryStore;
class ContentSearchCategoryTile;

class ContentSearchCategoriesPage : public Page {
public:
    static ContentSearchCategoriesPage *create();
    ~ContentSearchCategoriesPage() override;

    void switched_to() override;
    void rebuild();
    void update_status();
    void update_scan_row();

    // What the scan row shows of the label indexer.
    struct ScanState {
        bool active = false;
        bool paused = false;
        int completed = 0;
        int total = 0;
    };
    void apply_scan_state(const ScanState &state);

    // For tests: the widgets and the tiles of the last rebuild, in order.
    Gtk::Label &get_status_label() { return status_label_; }
    Gtk::Label &get_empty_label() { return empty_label_; }
    Gtk::VBox &get_empty_box() { return empty_box_; }
    Gtk::VBox &get_groups_box() { return groups_box_; }
    Gtk::Button &get_scan_button() { return scan_button_; }
    Gtk::HBox &get_scan_row() { return scan_row_; }
    Gtk::ProgressBar &get_progress_bar() { return progress_bar_; }
    Gtk::Button &get_pause_button() { return pause_button_; }
    std::vector<ContentSearchCategoryTile *> get_tiles() const;
    // The group headings shown, in order.
    std::vector<std::string> get_headings() const;

protected:
    friend class Page;
    ContentSearchCategoriesPage();

    void init_collect_ui_filenames(std::vector<std::string> &ui_filenames) override;
    std::vector<ActionEntry> init_collect_action_entries() override;
    std::vector<ToggleActionEntry> init_collect_toggle_action_entries() override;

private:
    struct Group {
        std::unique_ptr<Gtk::Label> heading;
        std::unique_ptr<Gtk::Table> table;
        std::vector<std::unique_ptr<ContentSearchCategoryTile>> tiles;
    };

    void on_show_hidden_categories();
    void on_scan();
    void on_pause();
    void on_hide_requested(const std::shared_ptr<ContentSearchCategoryMatch> &match);
    // Widgets of earlier rebuilds go at idle: a rebuild may run inside the signal
    // handler of one of their tiles.
    void retire_groups();

    std::shared_ptr<ContentSearchCategoryStore> store_;
    Gtk::VBox content_box_;
    Gtk::VBox groups_box_;
    Gtk::Label status_label_;
    Gtk::Label empty_label_;
    Gtk::VBox empty_box_;
    Gtk::Alignment scan_alignment_;
    Gtk::Button scan_button_;
    Gtk::HBox scan_row_;
    Gtk::ProgressBar progress_bar_;
    Gtk::Button pause_button_;
    std::vector<Group> groups_;
    std::vector<Group> retired_;
    sigc::connection retire_idle_;
    std::vector<sigc::connection> connections_;
};

class ContentSearchCategoriesEntry : public SidebarSimplePageEntry {
public:
    ContentSearchCategoriesEntry();
    std::string get_sidebar_name() override;
    Glib::RefPtr<Gio::Icon> get_sidebar_icon() override;

protected:
    Page *create_page() override;

private:
    Glib::RefPtr<Gio::Icon> icon_;
};

class ContentSearchCategoriesBranch : public SidebarRootOnlyBranch {
public:
    static std::shared_ptr<ContentSearchCategoriesBranch> create();

protected:
    explicit ContentSearchCategoriesBranch(const SidebarEntryPtr &root) : SidebarRootOnlyBranch(root) {}
};
