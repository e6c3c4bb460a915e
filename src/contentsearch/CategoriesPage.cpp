/*
 * Draws the label categories of the current model as tiles in one table per group, and steers the
 * label indexer from the same page. The store's changed signal, plugin activation and the
 * hidden-categories toggle lead to rebuild(), which reads the store and the settings afresh and
 * replaces all group widgets. Indexer signals go to update_scan_row() and touch only the progress
 * row. The page computes no matches itself: it asks the store to load them and redraws when the
 * store reports a change.
 */
#include "contentsearch/CategoriesPage.h"

#include <giomm/themedicon.h>
#include <glib/gi18n-lib.h>
#include <glibmm/main.h>
#include <gtkmm/toggleaction.h>
#include <gtkmm/viewport.h>

#include "Config.h"
#include "analysis/LabelIndexer.h"
#include "contentsearch/CategoryStore.h"
#include "contentsearch/CategoryWidgets.h"
#include "contentsearch/PhotoSetPages.h"
#include "plugins/Plugins.h"
#include "util/String.h"

namespace {

constexpr int COLUMNS = 5;

} // namespace

// The indexer's signals report only later changes, so update_scan_row() is called once here to
// pick up a scan that is already running. rebuild() draws what the store holds now; loading is
// left to switched_to().
ContentSearchCategoriesPage *ContentSearchCategoriesPage::create() {
    ContentSearchCategoriesPage *page = Page::create<ContentSearchCategoriesPage>();
    page->update_scan_row();
    page->rebuild();
    return page;
}

ContentSearchCategoriesPage::ContentSearchCategoriesPage()
    : Page(_("Categories")), store_(ContentSearchCategoryStore::get_instance()), content_box_(false, 12),
      groups_box_(false, 14), empty_box_(false, 8), scan_alignment_(0.5, 0.5, 0, 0),
      scan_button_(_("_Scan Library"), true), scan_row_(false, 6), pause_button_(_("_Pause"), true) {
    set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    content_box_.set_border_width(12);
    status_label_.set_alignment(0, 0.5);
    empty_label_.set_line_wrap(true);
    empty_label_.set_alignment(0.5, 0.5);
    empty_box_.set_border_width(36);
    progress_bar_.set_size_request(-1, 8);

    scan_row_.pack_start(progress_bar_, true, true);
    scan_row_.pack_start(pause_button_, false, false);
    empty_box_.pack_start(empty_label_, false, false);
    scan_alignment_.add(scan_button_);
    empty_box_.pack_start(scan_alignment_, false, false);
    content_box_.pack_start(scan_row_, false, false);
    content_box_.pack_start(status_label_, false, false);
    content_box_.pack_start(groups_box_, false, false);
    content_box_.pack_start(empty_box_, true, true);
    add(content_box_);
    // A box cannot scroll by itself, so add() wraps it in a viewport. That viewport, not the box,
    // is what get_child() returns and what draws the frame.
    if (auto *viewport = dynamic_cast<Gtk::Viewport *>(get_child()))
        viewport->set_shadow_type(Gtk::SHADOW_NONE);
    // show_all() makes every child visible, so the empty box has to be hidden after it. The scan
    // row stays visible until update_scan_row() has run.
    show_all();
    empty_box_.hide();

    scan_button_.signal_clicked().connect([this] { on_scan(); });
    pause_button_.signal_clicked().connect([this] { on_pause(); });
    // The store, the indexer and the notifier are shared and can outlive the page, while the
    // lambdas hold a bare this. Every such connection must go into connections_ so that the
    // destructor can cut it.
    connections_.push_back(store_->signal_changed().connect([this] { rebuild(); }));
    connections_.push_back(store_->signal_loading_changed().connect([this] { update_status(); }));
    std::shared_ptr<AnalysisLabelIndexer> indexer = AnalysisLabelIndexer::get_instance();
    connections_.push_back(indexer->signal_started().connect([this](int) { update_scan_row(); }));
    connections_.push_back(indexer->signal_progress().connect([this](int, int) { update_scan_row(); }));
    connections_.push_back(indexer->signal_paused_changed().connect([this](bool) { update_scan_row(); }));
    // The store listens to the same signal and drops its matches there. If it has already started
    // a load, this unforced call returns without starting a second one.
    connections_.push_back(indexer->signal_finished().connect([this](int) {
        update_scan_row();
        store_->ensure_loaded(false);
    }));
    // Switching a plugin can change labels_enabled(). ensure_loaded() returns without a signal
    // when labels are off, so the page has to redraw itself here.
    connections_.push_back(PluginsNotifier::get_instance()->signal_pluggable_activation().connect(
        [this](const std::shared_ptr<VespPluggable> &, bool) {
            store_->ensure_loaded(false);
            update_status();
            rebuild();
        }));
}

ContentSearchCategoriesPage::~ContentSearchCategoriesPage() {
    for (sigc::connection &connection : connections_)
        connection.disconnect();
    // The idle handler also holds this. Groups still waiting in retired_ are then freed with the
    // page's own members.
    retire_idle_.disconnect();
}

void ContentSearchCategoriesPage::init_collect_ui_filenames(std::vector<std::string> &ui_filenames) {
    ui_filenames.push_back("categories.ui");
    Page::init_collect_ui_filenames(ui_filenames);
}

std::vector<ActionEntry> ContentSearchCategoriesPage::init_collect_action_entries() {
    std::vector<ActionEntry> entries = Page::init_collect_action_entries();
    entries.push_back({"FileMenu", "", _("_File"), "", "", nullptr});
    entries.push_back({"EditMenu", "", _("_Edit"), "", "", nullptr});
    entries.push_back({"ViewMenu", "", _("_View"), "", "", nullptr});
    entries.push_back({"HelpMenu", "", _("_Help"), "", "", nullptr});
    return entries;
}

std::vector<ToggleActionEntry> ContentSearchCategoriesPage::init_collect_toggle_action_entries() {
    std::vector<ToggleActionEntry> entries = Page::init_collect_toggle_action_entries();
    ToggleActionEntry show_hidden;
    show_hidden.name = "ShowHiddenCategories";
    show_hidden.label = _("Show _Hidden Categories");
    show_hidden.tooltip = _("Show categories you have hidden");
    show_hidden.callback = [this] { on_show_hidden_categories(); };
    // The toggle starts from the stored setting, the same one rebuild() reads, so menu and tiles
    // agree from the start.
    show_hidden.is_active = Config::get_instance()->get_content_search_show_hidden_categories();
    entries.push_back(show_hidden);
    return entries;
}

void ContentSearchCategoriesPage::switched_to() {
    Page::switched_to();
    store_->ensure_loaded(false);
    // ensure_loaded() emits nothing when the matches are cached, labels are off or no model is
    // known, so the redraw cannot be left to a signal.
    rebuild();
}

void ContentSearchCategoriesPage::update_status() {
    if (store_->is_loading()) {
        status_label_.set_text(_("Preparing categories..."));
        status_label_.show();
    } else {
        status_label_.hide();
    }
}

// Reads the indexer's state instead of the signal arguments, so create(), the buttons and all four
// indexer signals share one path.
void ContentSearchCategoriesPage::update_scan_row() {
    std::shared_ptr<AnalysisLabelIndexer> indexer = AnalysisLabelIndexer::get_instance();
    apply_scan_state({indexer->is_active(), indexer->is_paused(), indexer->get_completed(), indexer->get_total()});
}

void ContentSearchCategoriesPage::apply_scan_state(const ScanState &state) {
    if (state.active)
        scan_row_.show();
    else
        scan_row_.hide();
    pause_button_.set_label(state.paused ? _("_Resume") : _("_Pause"));
    // With a total of 0 the division is skipped and the bar keeps its last fraction. 30 of 120
    // gives 0.25.
    if (state.active && state.total > 0)
        progress_bar_.set_fraction(static_cast<double>(state.completed) / static_cast<double>(state.total));
}

void ContentSearchCategoriesPage::on_scan() {
    AnalysisLabelIndexer::get_instance()->scan_existing_library();
    update_scan_row();
}

void ContentSearchCategoriesPage::on_pause() {
    std::shared_ptr<AnalysisLabelIndexer> indexer = AnalysisLabelIndexer::get_instance();
    // The action follows the indexer's state, not the button's label, so a label that lags behind
    // cannot reverse it.
    if (indexer->is_paused())
        indexer->resume();
    else
        indexer->pause();
    update_scan_row();
}

void ContentSearchCategoriesPage::on_show_hidden_categories() {
    auto action = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(get_action("ShowHiddenCategories"));
    if (!action)
        return;
    // Must be stored before rebuild(), which takes the setting from Config and not from the
    // action.
    Config::get_instance()->set_content_search_show_hidden_categories(action->get_active());
    rebuild();
}

// Flips the flag, so the same request hides a shown category and brings back a hidden one.
// set_hidden() emits the changed signal before it returns, so rebuild() runs while the asking tile
// is still emitting.
void ContentSearchCategoriesPage::on_hide_requested(const std::shared_ptr<ContentSearchCategoryMatch> &match) {
    const std::string id = match->label->id;
    store_->set_hidden(id, !store_->is_hidden(id));
}

void ContentSearchCategoriesPage::retire_groups() {
    for (Group &group : groups_) {
        if (group.heading)
            groups_box_.remove(*group.heading);
        if (group.table)
            groups_box_.remove(*group.table);
        // The group holds its widgets through unique pointers, so moving it leaves them at the
        // same address and a running tile handler stays valid.
        retired_.push_back(std::move(group));
    }
    groups_.clear();
    // Several rebuilds before the next idle moment share one handler, which frees all of their
    // groups together.
    if (!retire_idle_.connected())
        retire_idle_ = Glib::signal_idle().connect([this] {
            // Returning false removes the handler, so connected() turns false and the next
            // retire_groups() installs a new one.
            retired_.clear();
            return false;
        });
}

void ContentSearchCategoriesPage::rebuild() {
    update_status();
    retire_groups();
    const bool enabled = content_search::labels_enabled();
    const std::optional<std::string> model = store_->current_model_id();
    // Null means that nothing has been computed for this model and is drawn like an empty list.
    // The pointer leads into the store, so nothing in this method may change the store while it is
    // used.
    const ContentSearchCategoryMatches *matches = model ? store_->get_matches(*model) : nullptr;
    const bool show_hidden = Config::get_instance()->get_content_search_show_hidden_categories();

    for (const std::string &group_name : store_->get_group_order()) {
        std::vector<std::shared_ptr<ContentSearchCategoryMatch>> collected;
        if (matches != nullptr)
            for (const auto &match : *matches)
                if (match->label->group == group_name && (show_hidden || !store_->is_hidden(match->label->id)))
                    collected.push_back(match);
        // A group without visible tiles gets no heading, so hiding its last category removes the
        // heading too.
        if (collected.empty())
            continue;
        Group group;
        group.heading = std::make_unique<Gtk::Label>();
        // The heading is translated text and could contain characters such as & or <, which
        // set_markup() would read as markup. The comparison above uses the untranslated group
        // name.
        group.heading->set_markup(
            printf_text("<b>%s</b>", guarded_markup_escape_text(collected.front()->label->display_group()).c_str()));
        group.heading->set_alignment(0, 0.5);
        const int n = static_cast<int>(collected.size());
        // Rounds the row count up: 11 tiles give (11 + 4) / 5 = 3 rows.
        group.table = std::make_unique<Gtk::Table>((n + COLUMNS - 1) / COLUMNS, COLUMNS, true);
        group.table->set_row_spacings(12);
        group.table->set_col_spacings(12);
        for (int k = 0; k < n; ++k) {
            const auto &match = collected[k];
            auto tile = std::make_unique<ContentSearchCategoryTile>(match, store_->is_hidden(match->label->id));
            tile->signal_activated().connect([](const std::shared_ptr<ContentSearchCategoryMatch> &m) {
                ContentSearchCategoryPage::show_for_match(m);
            });
            tile->signal_hide_requested().connect(
                [this](const std::shared_ptr<ContentSearchCategoryMatch> &m) { on_hide_requested(m); });
            // The table takes cell edges as left, right, top, bottom. Tile 7 lands in column 2 and
            // row 1, so its edges are 2, 3, 1, 2.
            group.table->attach(*tile, k % COLUMNS, k % COLUMNS + 1, k / COLUMNS, k / COLUMNS + 1,
                                Gtk::EXPAND | Gtk::FILL, Gtk::FILL);
            // The table only displays the tile; the group owns it and must keep it as long as the
            // table is in use.
            group.tiles.push_back(std::move(tile));
        }
        groups_box_.pack_start(*group.heading, false, false);
        groups_box_.pack_start(*group.table, false, false);
        group.heading->show();
        group.table->show_all();
        groups_.push_back(std::move(group));
    }

    if (!groups_.empty())
        groups_box_.show();
    else
        groups_box_.hide();
    scan_button_.set_visible(enabled);
    scan_button_.set_sensitive(enabled);
    // Loading is tested before the groups, so the message also appears below tiles that remain
    // from earlier results.
    if (enabled && store_->is_loading()) {
        empty_label_.set_text(_("Preparing categories..."));
        empty_box_.show();
    } else if (enabled && !groups_.empty()) {
        empty_box_.hide();
    } else if (enabled) {
        empty_label_.set_text(_("No categories yet. Scan your library to find common subjects."));
        empty_box_.show();
    } else {
        empty_label_.set_text(_("Enable Label Analysis in Plugins to browse photo categories."));
        empty_box_.show();
    }
}

// The pointers belong to the page and end soon after the next rebuild, when the retired groups are
// freed.
std::vector<ContentSearchCategoryTile *> ContentSearchCategoriesPage::get_tiles() const {
    std::vector<ContentSearchCategoryTile *> tiles;
    for (const Group &group : groups_)
        for (const auto &tile : group.tiles)
            tiles.push_back(tile.get());
    return tiles;
}

std::vector<std::string> ContentSearchCategoriesPage::get_headings() const {
    std::vector<std::string> headings;
    for (const Group &group : groups_)
        headings.push_back(group.heading->get_text());
    return headings;
}

// ---- The sidebar entry

ContentSearchCategoriesEntry::ContentSearchCategoriesEntry() : icon_(Gio::ThemedIcon::create("view-grid")) {}

std::string ContentSearchCategoriesEntry::get_sidebar_name() {
    return _("Categories");
}

Glib::RefPtr<Gio::Icon> ContentSearchCategoriesEntry::get_sidebar_icon() {
    return icon_;
}

Page *ContentSearchCategoriesEntry::create_page() {
    return ContentSearchCategoriesPage::create();
}

std::shared_ptr<ContentSearchCategoriesBranch> ContentSearchCategoriesBranch::create() {
    // The constructor is protected, so std::make_shared cannot reach it.
    return std::shared_ptr<ContentSearchCategoriesBranch>(
        new ContentSearchCategoriesBranch(std::make_shared<ContentSearchCategoriesEntry>()));
}
