// The search-filter bar above a searchable page: the search box, the media-kind
// and favourite toggles, the rating controls and, while an analyser that gives
// image labels is enabled, the state and strictness of the content search. Its
// controls are views of SearchFilterActions; every change is written whole into
// the page's SearchViewFilter, which is then told to refresh. The content search
// starts 350 ms after the text last changed; answers to older requests are
// dropped. Main thread only.
#pragma once

#include <gtkmm/alignment.h>
#include <gtkmm/box.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/image.h>
#include <gtkmm/imagemenuitem.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/separatortoolitem.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/toggletoolbutton.h>
#include <gtkmm/toolbar.h>
#include <gtkmm/uimanager.h>
#include <sigc++/signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SearchFilter.h"
#include "SearchFilterActions.h"
#include "contentsearch/ContentSearch.h"

// A tool item showing one label.
class SearchFilterToolbarLabelToolItem : public Gtk::ToolItem {
public:
    explicit SearchFilterToolbarLabelToolItem(const std::string &text);
    void set_label_text(const std::string &text) { label_.set_text(text); }
    std::string get_label_text() const { return label_.get_text(); }
    void set_color(const Gdk::Color &color) { label_.modify_fg(Gtk::STATE_NORMAL, color); }
    void set_ellipsize(int max_width_chars);
    Gtk::Label &get_label() { return label_; }

private:
    Gtk::Label label_;
};

// A toggle tool button that shows its action's label, icon, state and sensitivity.
class SearchFilterToolbarToggleActionToolButton : public Gtk::ToggleToolButton {
public:
    explicit SearchFilterToolbarToggleActionToolButton(const Glib::RefPtr<Gtk::Action> &action);
};

// One star of the rating control: a click makes its "only" action current and
// emits "selected".
class SearchFilterToolbarRatingStarToolButton : public Gtk::ToolItem {
public:
    SearchFilterToolbarRatingStarToolButton(const Glib::RefPtr<Gtk::RadioAction> &action, int star);
    // Sets the button's state without making the action current.
    void set_highlighted(bool highlighted);
    bool get_highlighted() const { return button_.get_active(); }
    int get_star() const { return star_; }
    Gtk::ToggleButton &get_button() { return button_; }
    sigc::signal<void()> &signal_selected() { return selected_; }

private:
    void on_clicked();

    Glib::RefPtr<Gtk::RadioAction> action_;
    Gtk::ToggleButton button_;
    Gtk::Image image_;
    int star_;
    bool setting_highlight_ = false;
    sigc::signal<void()> selected_;
};

// A rating choice of its own: all, all with rejected, or rejected only.
class SearchFilterToolbarRatingFilterToolButton : public Gtk::ToggleToolButton {
public:
    SearchFilterToolbarRatingFilterToolButton(const Glib::RefPtr<Gtk::Action> &action, RatingFilter value);

private:
    Gtk::Image image_;
};

// The search box: an entry bound to the text action, with a find icon and a clear
// icon; Escape and the clear icon empty the text.
class SearchFilterToolbarSearchBox : public Gtk::ToolItem {
public:
    explicit SearchFilterToolbarSearchBox(const std::shared_ptr<TextAction> &action);
    void get_focus();
    void set_bg_color(Gtk::StateType state, const Gdk::Color &color) { entry_.modify_base(state, color); }
    TextActionEntry &get_entry() { return entry_; }

private:
    Gtk::Alignment alignment_;
    TextActionEntry entry_;
};

// The filter of a bar without a page: every view passes and no control applies.
class SearchFilterToolbarDisabledViewFilter : public SearchViewFilter {
public:
    static std::shared_ptr<SearchFilterToolbarDisabledViewFilter> create() {
        return std::shared_ptr<SearchFilterToolbarDisabledViewFilter>(new SearchFilterToolbarDisabledViewFilter());
    }
    bool predicate(const DataView &) override { return true; }
    SearchFilterCriteria get_criteria() override { return SearchFilterCriteria::NONE; }

private:
    SearchFilterToolbarDisabledViewFilter() = default;
};

class SearchFilterToolbar : public Gtk::Toolbar {
public:
    // Ends the program through the panic dialog when "search_bar.ui" cannot be loaded.
    explicit SearchFilterToolbar(const std::shared_ptr<SearchFilterActions> &actions);
    ~SearchFilterToolbar() override;

    // Attaches the current page's filter.
    void set_view_filter(const std::shared_ptr<SearchViewFilter> &filter);
    // Attaches a filter that hides every control.
    void unset_view_filter();
    void take_focus();
    // Writes the actions' state into the filter, shows the controls its criteria
    // name, and emits the filter's refresh.
    void update();

    const std::shared_ptr<SearchViewFilter> &get_view_filter() const { return search_filter_; }

    // The number of photos that have an embedding of the label indexer's model (the
    // latest scanned model before the indexer's first run; every embedding when
    // neither is known).
    static int count_analysed_photos();
    // That number and the number of rows of the photo table.
    static void count_status_photos(int &analysed, int &photos);

    // For tests: the bar's parts.
    SearchFilterToolbarSearchBox &get_search_box() { return search_box_; }
    SearchFilterToolbarLabelToolItem &get_label_rating() { return label_rating_; }
    SearchFilterToolbarLabelToolItem &get_content_status_label() { return content_status_label_; }
    Gtk::ToolItem &get_content_sensitivity_item() { return content_sensitivity_item_; }
    Gtk::ComboBoxText &get_content_sensitivity_combo() { return content_sensitivity_combo_; }
    Gtk::ToolItem &get_toolbtn_photos() { return toolbtn_photos_; }
    Gtk::ToolItem &get_toolbtn_videos() { return toolbtn_videos_; }
    Gtk::ToolItem &get_toolbtn_flag() { return toolbtn_flag_; }
    Gtk::ToolItem &get_sepr_mediatype_flagged() { return sepr_mediatype_flagged_; }
    Gtk::ToolItem &get_sepr_flagged_rating() { return sepr_flagged_rating_; }
    std::vector<SearchFilterToolbarRatingStarToolButton *> get_rating_star_buttons();
    Gtk::ToolItem &get_rating_button_all() { return rating_button_all_; }
    Gtk::ToolItem &get_rating_button_all_rejected() { return rating_button_all_rejected_; }
    Gtk::ToolItem &get_rating_button_rejected_only() { return rating_button_rejected_only_; }
    Gtk::Menu &get_context_menu() { return context_menu_; }
    Gtk::MenuItem &get_close_item() { return close_item_; }
    bool has_content_timeout() const { return content_timeout_.connected(); }
    uint32_t get_content_request_id() const { return content_request_id_; }
    const std::optional<std::vector<int64_t>> &get_content_results() const { return content_results_; }

protected:
    void on_hide() override;

private:
    bool on_finish_slide_tick();
    void build_sensitivity_item();
    void update_rating_stars(int value);
    void on_star_selected();
    void on_search_text_changed();
    bool content_search_available() const;
    std::shared_ptr<DefaultSearchViewFilter> get_default_search_filter() const;
    std::optional<std::string> normalized_text() const;
    void schedule_content_search();
    bool on_content_timeout();
    void on_content_results_ready(const std::shared_ptr<ContentSearchSearchResponse> &response);
    void on_content_search_failed(uint32_t request_id, const std::string &query, const std::string &message);
    void on_content_plugin_activation();
    void update_content_status();
    void read_status_counts_ahead();
    void on_content_sensitivity_changed();
    void refresh_current_page_content_sort();
    void recompute_style_cascade();
    void on_colors_changed();
    void on_config_string_changed(const std::string &key);
    bool on_popup_context_menu(int x, int y, int button);
    void on_context_menu_close_chosen();
    void remove_content_timeout();
    void clear_content_matches_and_refresh();

    Glib::RefPtr<Gtk::UIManager> ui_;
    Gtk::Menu context_menu_;
    Gtk::ImageMenuItem close_item_;
    std::shared_ptr<SearchFilterActions> actions_;
    SearchFilterToolbarSearchBox search_box_;
    std::shared_ptr<SearchViewFilter> search_filter_;
    SearchFilterToolbarLabelToolItem label_rating_;
    SearchFilterToolbarToggleActionToolButton toolbtn_photos_;
    SearchFilterToolbarToggleActionToolButton toolbtn_videos_;
    SearchFilterToolbarToggleActionToolButton toolbtn_raw_;
    SearchFilterToolbarToggleActionToolButton toolbtn_flag_;
    std::vector<std::unique_ptr<SearchFilterToolbarRatingStarToolButton>> rating_star_buttons_;
    SearchFilterToolbarRatingFilterToolButton rating_button_all_;
    SearchFilterToolbarRatingFilterToolButton rating_button_all_rejected_;
    SearchFilterToolbarRatingFilterToolButton rating_button_rejected_only_;
    Gtk::SeparatorToolItem sepr_mediatype_flagged_;
    Gtk::SeparatorToolItem sepr_flagged_rating_;
    Gtk::SeparatorToolItem sepr_status_;
    Gtk::SeparatorToolItem sepr_sensitivity_;
    Gtk::SeparatorToolItem sepr_end_;
    SearchFilterToolbarLabelToolItem content_status_label_;
    Gtk::ToolItem content_sensitivity_item_;
    Gtk::HBox content_sensitivity_box_;
    Gtk::Label content_sensitivity_label_;
    Gtk::ComboBoxText content_sensitivity_combo_;
    ContentSearchSearchService *content_search_service_;
    sigc::connection content_timeout_;
    // Reads the status label's counts while the loop is idle (read_status_counts_ahead).
    sigc::connection status_counts_ahead_;
    // Ends a slide of the items that the bar was hidden in (on_hide).
    sigc::connection finish_slide_timeout_;
    int finish_slide_ticks_ = 0;
    uint32_t content_request_id_ = 0;
    std::optional<std::string> content_query_key_;
    bool content_searching_ = false;
    bool content_failed_ = false;
    std::optional<std::vector<int64_t>> content_results_;
    std::vector<sigc::connection> connections_;
    bool setting_sensitivity_ = false;
};
