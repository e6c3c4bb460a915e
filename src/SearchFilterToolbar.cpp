/*
 * Builds the filter bar, writes the state of its controls into the current page's view filter and
 * runs the content search that goes with the text. A change of any control leads to update(),
 * which copies everything into the filter, shows the controls the criteria allow and then emits
 * the filter's refresh. A change of text also drops the old content results and starts a timer;
 * the timer asks the search service, whose answer comes back by signal and is checked against the
 * present text before its photo ids reach the filter. The bar keeps the last results, so a filter
 * attached later can take them over without a new search.
 */
#include "SearchFilterToolbar.h"

#include <glibmm/i18n.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/imagemenuitem.h>
#include <gtkmm/stock.h>
#include <sqlite3.h>

#include "AppWindow.h"
#include "Config.h"
#include "Debug.h"
#include "MediaPage.h"
#include "Resources.h"
#include "analysis/Analysis.h"
#include "analysis/LabelIndexer.h"
#include "db/LabelScanTable.h"
#include "db/PhotoEmbeddingTable.h"
#include "db/PhotoTable.h"
#include "library/LibraryWindow.h"
#include "plugins/Plugins.h"

static constexpr const char LOG_PREFIX[] = "SearchFilter";

namespace {

// The pause after the last edit before a content search starts.
constexpr unsigned CONTENT_SEARCH_DELAY_MSEC = 350;
constexpr const char BACKGROUND_COLOR_KEY[] = "/apps/orvantello/preferences/ui/background_color";

// The format must take exactly two strings, in this order, and so must its translations. The
// buffer belongs to GLib, hence the copy and g_free().
std::string printf_text(const char *format, const std::string &a, const std::string &b) {
    gchar *text = g_strdup_printf(format, a.c_str(), b.c_str());
    std::string result = text;
    g_free(text);
    return result;
}

void set_shown(Gtk::Widget &widget, bool shown) {
    if (shown)
        widget.show();
    else
        widget.hide();
}

// GTK then keeps the widget's look and sensitivity in step with the action and activates the
// action on a click. With a null action the widget is left on its own.
void set_related_action(Gtk::Widget &widget, const Glib::RefPtr<Gtk::Action> &action) {
    if (action)
        gtk_activatable_set_related_action(GTK_ACTIVATABLE(widget.gobj()), action->gobj());
}

// What tells whether the catalogue can have changed since it was last read: the
// connection, the rows its statements have changed, the commits of other
// connections and the schema.
struct CatalogueMarks {
    // Needed beside the count of changes, which starts again at zero with each connection: a new
    // connection could otherwise reach the old number by chance.
    uint64_t connection = 0;
    int64_t changes = 0;
    int64_t data_version = 0;
    int64_t schema_version = 0;
    // Compares every member, so a mark added later takes part without further work.
    bool operator==(const CatalogueMarks &) const = default;
};

// False inside a transaction (its writes may still be rolled back, while the count
// of changed rows stays) and when a mark cannot be read.
bool read_catalogue_marks(CatalogueMarks &marks) {
    // The null test comes first, because SQLite needs an open connection to answer the second
    // question.
    if (DatabaseTable::db == nullptr || !sqlite3_get_autocommit(DatabaseTable::db))
        return false;
    marks.connection = DatabaseTable::get_connection_serial();
    marks.changes = sqlite3_total_changes64(DatabaseTable::db);
    return DatabaseTable::read_outside_versions(marks.data_version, marks.schema_version);
}

// The counts of the status label as they were last read, and the marks and the
// label indexer's model they were read under.
struct StatusCounts {
    // False until both counts were read with the same marks before and after.
    bool valid = false;
    CatalogueMarks marks;
    // Part of the key because the number of analysed photos depends on the model even while the
    // catalogue stays the same.
    std::optional<std::string> indexer_model;
    int analysed = 0;
    int photos = 0;
};

} // namespace

// ---------------------------------------------------------------------------
// Tool items

SearchFilterToolbarLabelToolItem::SearchFilterToolbarLabelToolItem(const std::string &text) : label_(text) {
    add(label_);
    label_.show();
}

void SearchFilterToolbarLabelToolItem::set_ellipsize(int max_width_chars) {
    // A long status is cut at its end rather than widening the bar.
    label_.set_ellipsize(Pango::ELLIPSIZE_END);
    label_.set_max_width_chars(max_width_chars);
}

SearchFilterToolbarToggleActionToolButton::SearchFilterToolbarToggleActionToolButton(
    const Glib::RefPtr<Gtk::Action> &action) {
    set_related_action(*this, action);
}

// The star is a toggle button of its own and not tied to the action by GTK, because its lit state
// differs from the action's: with three stars or higher chosen, stars one to three are lit
// although none of their "only" actions is active.
SearchFilterToolbarRatingStarToolButton::SearchFilterToolbarRatingStarToolButton(
    const Glib::RefPtr<Gtk::RadioAction> &action, int star)
    : action_(action), star_(star) {
    button_.set_relief(Gtk::RELIEF_NONE);
    // A click leaves the keyboard focus where it was, for example in the search entry.
    button_.set_focus_on_click(false);
    if (action_)
        button_.set_tooltip_text(action_->property_tooltip().get_value());
    if (Glib::RefPtr<Gdk::Pixbuf> star_image = Resources::load_icon("one-star.svg", 19))
        image_.set(star_image);
    button_.set_image(image_);
    button_.signal_clicked().connect(sigc::mem_fun(*this, &SearchFilterToolbarRatingStarToolButton::on_clicked));
    add(button_);
    button_.show();
}

void SearchFilterToolbarRatingStarToolButton::on_clicked() {
    // Setting a toggle button's state from code also emits "clicked". Without this test, lighting
    // the stars would choose a rating.
    if (setting_highlight_)
        return;
    if (action_)
        action_->set_active(true);
    // Needed when the action was active already. Clicking star 3 a second time switches its button
    // off, yet the group does not change and update() does not run; this signal makes the bar
    // light the stars again.
    selected_.emit();
}

void SearchFilterToolbarRatingStarToolButton::set_highlighted(bool highlighted) {
    // set_active() runs its handlers before it returns, so a plain flag around the call is enough.
    setting_highlight_ = true;
    button_.set_active(highlighted);
    setting_highlight_ = false;
}

SearchFilterToolbarRatingFilterToolButton::SearchFilterToolbarRatingFilterToolButton(
    const Glib::RefPtr<Gtk::Action> &action, RatingFilter value) {
    set_related_action(*this, action);
    // The icons differ in size, 16, 19 and 32, so the button takes its own width instead of that
    // of the widest item.
    set_homogeneous(false);
    Glib::RefPtr<Gdk::Pixbuf> icon;
    if (value == RatingFilter::UNRATED_OR_HIGHER)
        icon = Resources::load_icon("orvantello-16.svg", 16);
    else if (value == RatingFilter::REJECTED_OR_HIGHER)
        icon = Resources::load_icon("all-rejected.png", 32);
    else if (value == RatingFilter::REJECTED_ONLY)
        icon = Resources::load_icon("rejected.svg", 19);
    // For other values, or when the icon cannot be loaded, the button keeps the look its action
    // gives it.
    if (icon) {
        image_.set(icon);
        image_.show();
        set_icon_widget(image_);
    }
}

SearchFilterToolbarSearchBox::SearchFilterToolbarSearchBox(const std::shared_ptr<TextAction> &action)
    : alignment_(0.0f, 0.5f, 1.0f, 0.0f), entry_(action) {
    alignment_.property_left_padding() = 10;
    alignment_.property_right_padding() = 10;
    entry_.set_width_chars(25);
    entry_.set_icon_from_stock(Gtk::StockID("orvantello-searchbox-find"), Gtk::ENTRY_ICON_PRIMARY);
    entry_.set_icon_activatable(false, Gtk::ENTRY_ICON_PRIMARY);
    entry_.set_icon_from_stock(Gtk::StockID("orvantello-searchbox-clear"), Gtk::ENTRY_ICON_SECONDARY);
    entry_.set_icon_activatable(true, Gtk::ENTRY_ICON_SECONDARY);
    entry_.signal_icon_release().connect([this](Gtk::EntryIconPosition position, const GdkEventButton *) {
        if (position == Gtk::ENTRY_ICON_SECONDARY)
            entry_.get_text_action()->clear();
    });
    // Connected to run before the entry's own key handler, as the last argument false asks. The
    // handler returns false too, so Escape is still passed on after it has cleared the text.
    entry_.signal_key_press_event().connect(
        [this](GdkEventKey *event) {
            const char *name = gdk_keyval_name(event->keyval);
            // GDK gives no name for an unknown key value, so null is tested before the string is
            // built.
            if (name != nullptr && std::string(name) == "Escape")
                entry_.get_text_action()->clear();
            return false;
        },
        false);
    alignment_.add(entry_);
    add(alignment_);
    show_all_children();
}

void SearchFilterToolbarSearchBox::get_focus() {
    entry_.property_has_focus() = true;
}

// ---------------------------------------------------------------------------
// The bar

SearchFilterToolbar::SearchFilterToolbar(const std::shared_ptr<SearchFilterActions> &actions)
    : Glib::ObjectBase("SearchFilterToolbar"), ui_(Gtk::UIManager::create()), close_item_(Gtk::Stock::CLOSE),
      actions_(actions), search_box_(actions->get_text()), label_rating_(_("Rating:")),
      toolbtn_photos_(actions->get_photos()), toolbtn_videos_(actions->get_videos()), toolbtn_raw_(actions->get_raw()),
      toolbtn_flag_(actions->get_flagged()),
      rating_button_all_(actions->get_action("CommonDisplayUnratedOrHigher"), RatingFilter::UNRATED_OR_HIGHER),
      rating_button_all_rejected_(actions->get_action("CommonDisplayRejectedOrHigher"),
                                  RatingFilter::REJECTED_OR_HIGHER),
      rating_button_rejected_only_(actions->get_action("CommonDisplayRejectedOnly"), RatingFilter::REJECTED_ONLY),
      content_status_label_(""), content_sensitivity_box_(false, 4), content_sensitivity_label_(_("Sensitivity:")),
      content_search_service_(ContentSearchSearchService::get_instance()) {
    gtk_buildable_set_name(GTK_BUILDABLE(gobj()), "search-filter-toolbar");
    set_icon_size(Gtk::ICON_SIZE_SMALL_TOOLBAR);

    const std::string ui_path = Resources::get_ui("search_bar.ui")->get_path();
    // The file's menu items name actions, which the group inserted below supplies. A bar without
    // its interface file is of no use, so the failure goes to panic().
    try {
        ui_->add_ui_from_file(ui_path);
    } catch (const Glib::Error &err) {
        AppWindow::panic(printf_text(_("Error loading UI file %s: %s"), ui_path, err.what()));
    }
    ui_->insert_action_group(actions_->get_action_group());

    close_item_.show();
    // Shows the icon even where the desktop setting hides images in menus.
    close_item_.set_always_show_image(true);
    close_item_.signal_activate().connect(sigc::mem_fun(*this, &SearchFilterToolbar::on_context_menu_close_chosen));
    context_menu_.append(close_item_);

    // Items appear in the bar in the order in which they are appended.
    append(search_box_);
    content_status_label_.set_color(Config::get_instance()->get_unselected_color());
    content_status_label_.set_ellipsize(42);
    append(content_status_label_);
    append(sepr_status_);
    build_sensitivity_item();
    append(content_sensitivity_item_);
    append(sepr_sensitivity_);
    append(toolbtn_photos_);
    append(toolbtn_videos_);
    append(sepr_mediatype_flagged_);
    append(toolbtn_flag_);
    append(sepr_flagged_rating_);
    append(label_rating_);
    // Indexed by star - 1, so star 3 chooses CommonDisplayThreeOnly. The stars pick exactly that
    // many, never "or higher".
    static const char *const STAR_ACTIONS[] = {"CommonDisplayOneOnly", "CommonDisplayTwoOnly", "CommonDisplayThreeOnly",
                                               "CommonDisplayFourOnly", "CommonDisplayFiveOnly"};
    for (int star = 1; star <= 5; ++star) {
        auto button = std::make_unique<SearchFilterToolbarRatingStarToolButton>(
            Glib::RefPtr<Gtk::RadioAction>::cast_dynamic(actions_->get_action(STAR_ACTIONS[star - 1])), star);
        button->signal_selected().connect(sigc::mem_fun(*this, &SearchFilterToolbar::on_star_selected));
        append(*button);
        // Held by pointer, because the toolbar keeps the widget's address: the vector may grow and
        // move its pointers, but not the buttons.
        rating_star_buttons_.push_back(std::move(button));
    }
    append(rating_button_all_);
    append(rating_button_all_rejected_);
    append(rating_button_rejected_only_);
    // An invisible separator that takes the spare width and so keeps the other items at the start
    // of the bar.
    sepr_end_.set_expand(true);
    sepr_end_.set_draw(false);
    append(sepr_end_);
    // Must come before set_no_show_all() below, since show_all skips widgets marked that way and
    // their contents would stay hidden. The two content-search items are then hidden until
    // update_content_status() wants them.
    show_all_children();
    content_status_label_.hide();
    content_sensitivity_item_.hide();
    // The bar shows and hides these itself, by its filter's criteria and the
    // content search's state; the window's show_all must leave them alone.
    std::vector<Gtk::Widget *> managed = {&search_box_,
                                          &label_rating_,
                                          &rating_button_all_,
                                          &rating_button_all_rejected_,
                                          &rating_button_rejected_only_,
                                          &toolbtn_flag_,
                                          &toolbtn_photos_,
                                          &toolbtn_videos_,
                                          &sepr_mediatype_flagged_,
                                          &sepr_flagged_rating_,
                                          &content_status_label_,
                                          &content_sensitivity_item_};
    for (const std::unique_ptr<SearchFilterToolbarRatingStarToolButton> &button : rating_star_buttons_)
        managed.push_back(button.get());
    for (Gtk::Widget *widget : managed)
        widget->set_no_show_all(true);

    recompute_style_cascade();
    // The configuration, the actions, the search service and the indexer are shared and can
    // outlive the bar. Connections whose handlers hold this are therefore collected for the
    // destructor.
    Config *config = Config::get_instance();
    connections_.push_back(
        config->signal_colors_changed().connect(sigc::mem_fun(*this, &SearchFilterToolbar::on_colors_changed)));
    connections_.push_back(config->signal_string_changed().connect(
        [this](const std::string &key, const std::string &) { on_config_string_changed(key); }));
    // The signal reports later changes only, so the present colours are applied once by hand.
    on_colors_changed();

    // The signals' values are dropped: update() reads every control afresh, so one slot serves
    // them all.
    auto update_slot = [this] { update(); };
    connections_.push_back(actions_->signal_flagged_toggled().connect([update_slot](bool) { update_slot(); }));
    connections_.push_back(actions_->signal_photos_toggled().connect([update_slot](bool) { update_slot(); }));
    connections_.push_back(actions_->signal_videos_toggled().connect([update_slot](bool) { update_slot(); }));
    connections_.push_back(actions_->signal_raw_toggled().connect([update_slot](bool) { update_slot(); }));
    connections_.push_back(actions_->signal_rating_changed().connect([update_slot](RatingFilter) { update_slot(); }));
    connections_.push_back(actions_->signal_criteria_changed().connect(update_slot));
    // The text has a handler of its own, because old content results must go before update() runs.
    connections_.push_back(actions_->signal_text_changed().connect(
        [this](const std::optional<std::string> &) { on_search_text_changed(); }));
    connections_.push_back(content_search_service_->signal_results_ready().connect(
        sigc::mem_fun(*this, &SearchFilterToolbar::on_content_results_ready)));
    connections_.push_back(content_search_service_->signal_search_failed().connect(
        sigc::mem_fun(*this, &SearchFilterToolbar::on_content_search_failed)));
    connections_.push_back(PluginsNotifier::get_instance()->signal_pluggable_activation().connect(
        [this](const std::shared_ptr<VespPluggable> &, bool) { on_content_plugin_activation(); }));
    std::shared_ptr<AnalysisLabelIndexer> indexer = AnalysisLabelIndexer::get_instance();
    // The number of analysed photos grows while the indexer works, so the status follows its
    // progress.
    connections_.push_back(indexer->signal_started().connect([this](int) { update_content_status(); }));
    connections_.push_back(indexer->signal_progress().connect([this](int, int) { update_content_status(); }));
    connections_.push_back(indexer->signal_finished().connect([this](int) { update_content_status(); }));
    signal_popup_context_menu().connect(sigc::mem_fun(*this, &SearchFilterToolbar::on_popup_context_menu));
}

SearchFilterToolbar::~SearchFilterToolbar() {
    // Timers come first: a tick after this point would run on a destroyed bar.
    remove_content_timeout();
    status_counts_ahead_.disconnect();
    finish_slide_timeout_.disconnect();
    for (sigc::connection &connection : connections_)
        connection.disconnect();
}

namespace {

// GTK's toolbar slides its items to their places when some are shown or hidden, and
// moves them on at every allocation; a slide of up to the width of a screen is over
// within two seconds.
constexpr int FINISH_SLIDE_INTERVAL_MSEC = 250;
// 12 ticks of 250 ms make 3 seconds, which leaves a margin over the two seconds a slide can take.
constexpr int FINISH_SLIDE_TICKS = 12;

} // namespace

void SearchFilterToolbar::on_hide() {
    Gtk::Toolbar::on_hide();
    // A toolbar hidden during a slide is never allocated again, and its slide then
    // never ends: its idle handler runs at every turn of the main loop, so sources of
    // a lower priority (the import's completions among them) never run. The hidden bar
    // is therefore allocated in its last place until any slide is over.
    finish_slide_ticks_ = 0;
    // A bar hidden again while the timer runs keeps that timer and only has its count set back. If
    // it had reached 8, it gets 12 more ticks, and there is never a second timer.
    if (!finish_slide_timeout_.connected())
        finish_slide_timeout_ = Glib::signal_timeout().connect(
            sigc::mem_fun(*this, &SearchFilterToolbar::on_finish_slide_tick), FINISH_SLIDE_INTERVAL_MSEC);
}

bool SearchFilterToolbar::on_finish_slide_tick() {
    // Shown again, the bar is allocated as usual.
    if (get_visible())
        return false;
    Gtk::Allocation allocation = get_allocation();
    // A size of 1 or less means the bar was never laid out, so there is no place to put its items
    // in. The tick is still counted.
    if (allocation.get_width() > 1 && allocation.get_height() > 1)
        size_allocate(allocation);
    // Ticks 1 to 11 return true and keep the timer; the twelfth returns false and ends it.
    return ++finish_slide_ticks_ < FINISH_SLIDE_TICKS;
}

void SearchFilterToolbar::build_sensitivity_item() {
    content_sensitivity_label_.set_alignment(0.0f, 0.5f);
    content_sensitivity_box_.pack_start(content_sensitivity_label_, false, false);
    // The row number is cast to and from ContentSearchSensitivity, so the rows must stay in the
    // order of that type's values.
    content_sensitivity_combo_.append(_("Strict"));
    content_sensitivity_combo_.append(_("Balanced"));
    content_sensitivity_combo_.append(_("Broad"));
    setting_sensitivity_ = true;
    content_sensitivity_combo_.set_active(static_cast<int>(content_search_service_->get_sensitivity()));
    setting_sensitivity_ = false;
    content_sensitivity_combo_.set_tooltip_text(_("Content search sensitivity: Strict, Balanced or Broad"));
    // Connected after the first row is chosen, so the starting value is not written back to the
    // service.
    content_sensitivity_combo_.signal_changed().connect(
        sigc::mem_fun(*this, &SearchFilterToolbar::on_content_sensitivity_changed));
    content_sensitivity_box_.pack_start(content_sensitivity_combo_, false, false);
    content_sensitivity_item_.add(content_sensitivity_box_);
}

std::vector<SearchFilterToolbarRatingStarToolButton *> SearchFilterToolbar::get_rating_star_buttons() {
    // Plain pointers for the caller to use; the bar remains the owner of the buttons.
    std::vector<SearchFilterToolbarRatingStarToolButton *> buttons;
    for (const std::unique_ptr<SearchFilterToolbarRatingStarToolButton> &button : rating_star_buttons_)
        buttons.push_back(button.get());
    return buttons;
}

void SearchFilterToolbar::set_view_filter(const std::shared_ptr<SearchViewFilter> &filter) {
    if (filter == search_filter_)
        return;
    // Must precede the next call, which emits criteria-changed: the handler runs update() at once,
    // and update() writes into search_filter_.
    search_filter_ = filter;
    // Without a filter the criteria are NONE, and every control that depends on them has no reason
    // to be shown.
    actions_->set_sensitive_for_search_criteria(filter ? filter->get_criteria() : SearchFilterCriteria::NONE);
    if (std::shared_ptr<DefaultSearchViewFilter> default_filter = get_default_search_filter()) {
        // Results found on an earlier page are reused when they belong to the text in the box now.
        // Changing page with "beach" still entered thus needs no second search.
        if (content_results_ && content_query_key_ && content_query_key_ == normalized_text())
            default_filter->set_content_search_matches(*content_results_, *content_query_key_);
    }
    // The criteria signal has already led to one update, but before the content matches were
    // handed over. This one refreshes the view with them in place.
    update();
    update_content_status();
    read_status_counts_ahead();
}

void SearchFilterToolbar::unset_view_filter() {
    // A filter of its own kind rather than null: with null, the next update() would ask the window
    // to show the bar.
    set_view_filter(SearchFilterToolbarDisabledViewFilter::create());
}

void SearchFilterToolbar::take_focus() {
    search_box_.get_focus();
}

void SearchFilterToolbar::update() {
    if (!search_filter_) {
        // Showing the bar may attach a filter through set_view_filter(), which is why
        // search_filter_ is tested again afterwards. When there is still none, there is nothing to
        // write to.
        if (LibraryWindow *window = LibraryWindow::get_app())
            window->show_search_bar(true);
        if (!search_filter_)
            return;
    }
    // The filter stays ours while we write into it, whatever a handler attaches.
    const std::shared_ptr<SearchViewFilter> filter = search_filter_;
    // The whole state is written each time, whichever control changed. Setting the text also
    // empties the filter's word caches, so the catalogue is asked again for each word.
    filter->set_search_filter(actions_->get_text()->get_value());
    filter->set_flagged(actions_->get_flagged()->get_active());
    filter->set_show_media_video(actions_->get_videos()->get_active());
    filter->set_show_media_photos(actions_->get_photos()->get_active());
    filter->set_show_media_raw(actions_->get_raw()->get_active());
    // The value of the group's active member, already in the numbering of RatingFilter.
    const int rating = actions_->get_rating()->get_current_value();
    filter->set_rating_filter(static_cast<RatingFilter>(rating));

    update_rating_stars(rating);

    using search_filter_criteria::has;
    // Read from the actions and not from the filter; set_view_filter() has put the filter's own
    // criteria there.
    const SearchFilterCriteria criteria = actions_->get_criteria();
    const bool text = has(criteria, SearchFilterCriteria::TEXT);
    const bool rated = has(criteria, SearchFilterCriteria::RATING);
    const bool flag = has(criteria, SearchFilterCriteria::FLAG);
    const bool media = has(criteria, SearchFilterCriteria::MEDIA);
    set_shown(search_box_, text);
    set_shown(label_rating_, rated);
    for (const std::unique_ptr<SearchFilterToolbarRatingStarToolButton> &button : rating_star_buttons_)
        set_shown(*button, rated);
    set_shown(rating_button_all_, rated);
    set_shown(rating_button_all_rejected_, rated);
    set_shown(rating_button_rejected_only_, rated);
    set_shown(toolbtn_flag_, flag);
    set_shown(toolbtn_photos_, media);
    set_shown(toolbtn_videos_, media);
    // A separator is shown only between two visible groups. With FLAG and RATING but no MEDIA,
    // this one is hidden and the next is shown.
    set_shown(sepr_mediatype_flagged_, media && flag);
    set_shown(sepr_flagged_rating_, rated && (flag || media));

    // Last, because the view runs the filter again on this signal and must find all of the new
    // state. The setters above do not refresh by themselves.
    filter->signal_refresh().emit();
}

void SearchFilterToolbar::update_rating_stars(int value) {
    // The number of stars to light. THREE_OR_HIGHER is 5, giving 5 - 3 + 1 = 3, and THREE_ONLY is
    // 12, giving 12 - 10 + 1 = 3. The choices about rejected and unrated photos fall in neither
    // range and light none.
    int lit = 0;
    if (value >= static_cast<int>(RatingFilter::ONE_OR_HIGHER) &&
        value <= static_cast<int>(RatingFilter::FIVE_OR_HIGHER))
        lit = value - static_cast<int>(RatingFilter::ONE_OR_HIGHER) + 1;
    else if (value >= static_cast<int>(RatingFilter::ONE_ONLY) && value <= static_cast<int>(RatingFilter::FIVE_ONLY))
        lit = value - static_cast<int>(RatingFilter::ONE_ONLY) + 1;
    for (const std::unique_ptr<SearchFilterToolbarRatingStarToolButton> &button : rating_star_buttons_)
        button->set_highlighted(button->get_star() <= lit);
}

void SearchFilterToolbar::on_star_selected() {
    // Takes the value from the group and not from the clicked star, so the stars show what is
    // really in force.
    update_rating_stars(actions_->get_rating()->get_current_value());
}

std::shared_ptr<DefaultSearchViewFilter> SearchFilterToolbar::get_default_search_filter() const {
    // Null when there is no filter or it is of another kind. Callers take that to mean that the
    // page has no content search.
    return std::dynamic_pointer_cast<DefaultSearchViewFilter>(search_filter_);
}

std::optional<std::string> SearchFilterToolbar::normalized_text() const {
    // The form in which a text is searched for and in which answers are compared with it. None
    // means there is nothing to search for.
    return content_search::normalize_query(actions_->get_text()->get_value());
}

bool SearchFilterToolbar::content_search_available() const {
    const auto caps = static_cast<int32_t>(analysis::get_capabilities());
    // Either kind of label is enough. The capabilities are asked for on each call, since plugins
    // can be switched on and off while the program runs.
    return (caps & (static_cast<int32_t>(VespMediaAnalysisCapabilities::OBJECT_LABELS) |
                    static_cast<int32_t>(VespMediaAnalysisCapabilities::SCENE_LABELS))) != 0;
}

void SearchFilterToolbar::remove_content_timeout() {
    content_timeout_.disconnect();
}

// The results of the old text are dropped before update(), whose refresh would otherwise show them
// under the new text. The plain text filter works at once; the content search adds its photos
// later, after the delay.
void SearchFilterToolbar::on_search_text_changed() {
    remove_content_timeout();
    content_searching_ = false;
    content_failed_ = false;
    content_search_service_->reset_query_state();
    content_query_key_.reset();
    content_results_.reset();
    if (std::shared_ptr<DefaultSearchViewFilter> filter = get_default_search_filter())
        filter->clear_content_search_matches();
    update();
    schedule_content_search();
    update_content_status();
    // The old results are gone by now, so the page sorts without them.
    refresh_current_page_content_sort();
}

void SearchFilterToolbar::schedule_content_search() {
    // Every edit starts the delay again. Typing "cat" with 100 ms between letters gives one
    // search, 350 ms after the "t", instead of three.
    remove_content_timeout();
    if (!content_search_available() || !get_default_search_filter() || !normalized_text())
        return;
    content_timeout_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &SearchFilterToolbar::on_content_timeout),
                                                      CONTENT_SEARCH_DELAY_MSEC);
}

bool SearchFilterToolbar::on_content_timeout() {
    // Once: the connection ends with this call's false.
    const std::optional<std::string> text = normalized_text();
    // Asked again at this point, because the text is read when the timer fires and not when it was
    // set.
    if (!text)
        return false;
    content_query_key_ = text;
    content_searching_ = true;
    content_failed_ = false;
    // Shown before the request goes out, so "Searching photos..." cannot overwrite the state an
    // answer leaves behind.
    update_content_status();
    // The id marks the newest request; answers with a lower one are ignored.
    content_request_id_ = content_search_service_->search(*text);
    return false;
}

void SearchFilterToolbar::on_content_results_ready(const std::shared_ptr<ContentSearchSearchResponse> &response) {
    const std::optional<std::string> text = normalized_text();
    // Drops answers that came too late. After "cat" became "cats", an answer for "cat" fails on
    // the query. If the text then went back to "cat" and was requested again, the first answer has
    // the right query but a lower id, and fails on that.
    if (!text || *text != response->query || response->request_id < content_request_id_)
        return;
    content_request_id_ = response->request_id;
    content_searching_ = false;
    content_failed_ = false;
    content_query_key_ = text;
    LOG_DEBUG("Content search: %d result(s) for \"%s\"", static_cast<int>(response->results.size()), text->c_str());
    // The ids keep the order in which the service returned them.
    std::vector<int64_t> ids;
    ids.reserve(response->results.size());
    for (const std::shared_ptr<ContentSearchSearchResult> &result : response->results)
        ids.push_back(result->photo_id);
    // An empty list is a result too: it means that the search found nothing, unlike none, which
    // means that there is no finished search.
    content_results_ = std::move(ids);
    if (std::shared_ptr<DefaultSearchViewFilter> filter = get_default_search_filter()) {
        filter->set_content_search_matches(*content_results_, *text);
        // Only the matches changed, so the view is refreshed without a full update() of the
        // controls.
        filter->signal_refresh().emit();
    }
    update_content_status();
    refresh_current_page_content_sort();
}

void SearchFilterToolbar::on_content_search_failed(uint32_t request_id, const std::string &, const std::string &) {
    // A failure carries no query to compare, so the id alone tells whether it belongs to an older
    // request.
    if (request_id < content_request_id_)
        return;
    content_searching_ = false;
    content_failed_ = true;
    content_results_.reset();
    // The page falls back to the plain text filter, which needs no service.
    clear_content_matches_and_refresh();
    update_content_status();
    refresh_current_page_content_sort();
}

void SearchFilterToolbar::clear_content_matches_and_refresh() {
    // The two steps belong together: clearing alone would leave the photos on the page as they
    // were until the next refresh.
    if (std::shared_ptr<DefaultSearchViewFilter> filter = get_default_search_filter()) {
        filter->clear_content_search_matches();
        filter->signal_refresh().emit();
    }
}

void SearchFilterToolbar::on_content_plugin_activation() {
    // When the last plugin able to label photos is switched off, all content-search state goes,
    // including a search still waiting for its timer. Otherwise only the status is brought up to
    // date.
    if (!content_search_available()) {
        remove_content_timeout();
        content_searching_ = false;
        content_failed_ = false;
        content_query_key_.reset();
        content_results_.reset();
        content_search_service_->reset_query_state();
        clear_content_matches_and_refresh();
        refresh_current_page_content_sort();
    }
    update_content_status();
}

int SearchFilterToolbar::count_analysed_photos() {
    // Embeddings of an earlier model do not make a photo searchable now.
    std::optional<std::string> model_id = AnalysisLabelIndexer::get_instance()->get_model_id();
    // The indexer's model comes first, then the latest one recorded in the scan table. Only when
    // neither is known are all embeddings counted.
    if (!model_id)
        model_id = LabelScanTable::get_instance()->get_latest_model_id();
    PhotoEmbeddingTable *embeddings = PhotoEmbeddingTable::get_instance();
    return model_id ? embeddings->count_for_model(*model_id) : embeddings->count();
}

void SearchFilterToolbar::count_status_photos(int &analysed, int &photos) {
    // Counting a large catalogue's rows takes a while, and the status is shown again
    // at every change of the search: the counts are read again only when the
    // catalogue may have changed since.
    static StatusCounts last;
    const std::optional<std::string> &indexer_model = AnalysisLabelIndexer::get_instance()->get_model_id();
    CatalogueMarks before;
    // False inside a transaction. The counts are then read afresh on every call and not kept.
    const bool marked = read_catalogue_marks(before);
    // All four must hold: readable marks, a completed earlier count, an unchanged catalogue and
    // the same model.
    if (marked && last.valid && last.marks == before && last.indexer_model == indexer_model) {
        analysed = last.analysed;
        photos = last.photos;
        return;
    }
    analysed = count_analysed_photos();
    photos = PhotoTable::get_instance()->get_row_count();
    // Kept only when nothing changed while they were read.
    CatalogueMarks after;
    // If a photo was added between the two counts, the marks differ. The numbers are returned this
    // once, but the next call counts again.
    last.valid = marked && read_catalogue_marks(after) && after == before;
    last.marks = before;
    last.indexer_model = indexer_model;
    last.analysed = analysed;
    last.photos = photos;
}

void SearchFilterToolbar::read_status_counts_ahead() {
    // The first count of a large catalogue takes a while, and would otherwise fall
    // in the turn of the first typed letter, beside that turn's filter pass over the
    // page: it is read ahead in a turn of its own once the loop is idle. What it
    // keeps serves only while the catalogue stays as it was read.
    if (status_counts_ahead_.connected() || !get_default_search_filter() || !content_search_available())
        return;
    // Runs once, as the lambda returns false. It captures nothing of the bar; its outcome stays in
    // the static store of count_status_photos().
    status_counts_ahead_ = Glib::signal_idle().connect(
        [] {
            CatalogueMarks marks;
            int analysed = 0;
            int photos = 0;
            // Without readable marks the counts could not be kept, so reading them ahead would be
            // work for nothing.
            if (read_catalogue_marks(marks))
                count_status_photos(analysed, photos);
            return false;
        },
        Glib::PRIORITY_LOW);
}

// Decides what the status label says, in the order failure, search under way, photos still to be
// analysed. The sensitivity choice depends only on the page and the plugins, so it stays visible
// with an empty text.
void SearchFilterToolbar::update_content_status() {
    if (!get_default_search_filter() || !content_search_available()) {
        content_sensitivity_item_.hide();
        content_status_label_.hide();
        return;
    }
    content_sensitivity_item_.show();
    // The flag keeps on_content_sensitivity_changed() from taking this for the user's choice. That
    // handler ends by calling this method, so the two would otherwise call each other.
    setting_sensitivity_ = true;
    content_sensitivity_combo_.set_active(static_cast<int>(content_search_service_->get_sensitivity()));
    setting_sensitivity_ = false;
    const std::optional<std::string> &text = actions_->get_text()->get_value();
    if (!text || text->empty()) {
        content_status_label_.hide();
        return;
    }
    if (content_failed_) {
        content_status_label_.set_label_text(_("Content search unavailable"));
    } else if (content_searching_) {
        content_status_label_.set_label_text(_("Searching photos..."));
    } else {
        int analysed = 0;
        int photos = 0;
        count_status_photos(analysed, photos);
        // With 120 of 500 photos analysed the label warns that results are incomplete. With 500 of
        // 500 there is nothing to tell, and it is hidden.
        if (analysed >= photos) {
            content_status_label_.hide();
            return;
        }
        gchar *label = g_strdup_printf(_("Content search: %d of %d photos analysed"), analysed, photos);
        content_status_label_.set_label_text(label);
        g_free(label);
    }
    content_status_label_.show();
}

void SearchFilterToolbar::on_content_sensitivity_changed() {
    if (setting_sensitivity_)
        return;
    const int index = content_sensitivity_combo_.get_active_row_number();
    // The row number is -1 when no row is active, which is no sensitivity.
    if (index >= 0)
        content_search_service_->set_sensitivity(static_cast<ContentSearchSensitivity>(index));
    update_content_status();
}

void SearchFilterToolbar::refresh_current_page_content_sort() {
    LibraryWindow *window = LibraryWindow::get_app();
    if (window == nullptr)
        return;
    // Pages of other kinds have no content sort and are passed over, as is a missing page, for
    // which the cast gives null.
    if (auto *page = dynamic_cast<MediaPage *>(window->get_current_page()))
        page->refresh_content_sort();
}

void SearchFilterToolbar::recompute_style_cascade() {
    // Returns a newly allocated colour text in the form rc files accept, freed below once it has
    // been copied into the string.
    gchar *color = gdk_color_to_string(Config::get_instance()->get_bg_color().gobj());
    // The name under which this class is registered with GObject, read at run time because gtkmm
    // builds it from the name given to Glib::ObjectBase. The widget_class pattern must match that
    // name for the style to apply.
    const std::string type_name = G_OBJECT_TYPE_NAME(gobj());
    const std::string rc = std::string("style \"search-filter-toolbar-style\" {\n"
                                       "  GtkToolbar::shadow-type = GTK_SHADOW_IN\n"
                                       "  color[\"search_background\"] = \"") +
                           color +
                           "\"\n"
                           "  bg[NORMAL] = @search_background\n"
                           "  bg[PRELIGHT] = shade(1.02, @search_background)\n"
                           "  bg[ACTIVE] = shade(0.85, @search_background)\n"
                           "  fg[NORMAL] = \"#ccc\"\n"
                           "}\n"
                           "widget_class \"*<" +
                           type_name + ">*\" style \"search-filter-toolbar-style\"\n";
    g_free(color);
    // Only makes the style known. Widgets that already have their style keep it until
    // on_config_string_changed() resets them.
    gtk_rc_parse_string(rc.c_str());
}

void SearchFilterToolbar::on_config_string_changed(const std::string &key) {
    if (key != BACKGROUND_COLOR_KEY)
        return;
    recompute_style_cascade();
    // Makes the bar and the widgets in it look their styles up again, now with the new background.
    gtk_widget_reset_rc_styles(GTK_WIDGET(gobj()));
}

void SearchFilterToolbar::on_colors_changed() {
    Config *config = Config::get_instance();
    const Gdk::Color bg = config->get_bg_color();
    modify_bg(Gtk::STATE_NORMAL, bg);
    modify_base(Gtk::STATE_NORMAL, bg);
    // The entry and the labels draw with colours of their own, so changing the bar's does not
    // reach them.
    search_box_.set_bg_color(Gtk::STATE_NORMAL, bg);
    const Gdk::Color fg = config->get_unselected_color();
    label_rating_.set_color(fg);
    content_status_label_.set_color(fg);
}

bool SearchFilterToolbar::on_popup_context_menu(int, int, int button) {
    // The time of the event that asked for the menu lets GTK settle competing grabs of the
    // pointer.
    context_menu_.popup(static_cast<guint>(button), gtk_get_current_event_time());
    return false;
}

void SearchFilterToolbar::on_context_menu_close_chosen() {
    AppWindow *window = AppWindow::get_instance();
    if (window == nullptr)
        return;
    if (auto toggle =
            Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(window->get_common_action("CommonDisplaySearchbar")))
        toggle->set_active(false);
}
