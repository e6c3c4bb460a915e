/*
 * Keeps the state of the filter controls and reports each change as one typed signal. The
 * constructor builds the rating group and the four toggles from two tables; the search text
 * travels from an entry's buffer into TextAction and from there to the text signal of
 * SearchFilterActions. What is greyed out depends on two inputs, the page's criteria and the has_
 * flags filled from the page's view tracker, which meet in update_sensitivities(). Signals run
 * their handlers at once, so state is stored before it is emitted.
 */
#include "SearchFilterActions.h"

#include <glibmm/i18n.h>

#include "Debug.h"
#include "MediaViewTracker.h"
#include "Page.h"
#include "Resources.h"
#include "camera/ImportSource.h"

static constexpr const char LOG_PREFIX[] = "SearchFilterActions";

// ---------------------------------------------------------------------------
// TextAction

std::shared_ptr<TextAction> TextAction::create(const std::optional<std::string> &text) {
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<TextAction>(new TextAction(text));
}

void TextAction::set_text(const std::optional<std::string> &text) {
    // This test also ends circles: a handler that sets the text it was just told about returns
    // here without a second emission.
    if (text == value_)
        return;
    // Stored before the emission, because handlers such as the bar's update() take no notice of
    // the signal's argument and read get_value() instead.
    value_ = text;
    // A copy: a handler may set the text again.
    const std::optional<std::string> emitted = value_;
    text_changed_.emit(emitted);
}

void TextAction::set_sensitive(bool sensitive) {
    if (sensitive == sensitive_)
        return;
    // Stored first, so that a handler asking is_sensitive() gets the new state; set_visible()
    // keeps the same order.
    sensitive_ = sensitive;
    sensitivity_changed_.emit(sensitive);
}

void TextAction::set_visible(bool visible) {
    if (visible == visible_)
        return;
    visible_ = visible;
    visibility_changed_.emit(visible);
}

// ---------------------------------------------------------------------------
// TextActionEntry

TextActionEntry::TextActionEntry(const std::shared_ptr<TextAction> &action) : action_(action) {
    // The first fill comes before connect_buffer() at the end of the constructor, so that it does
    // not run on_entry_changed() and reach the action as an edit by the user.
    set_nullable_text(action_->get_value());
    action_text_connection_ =
        action_->signal_text_changed().connect(sigc::mem_fun(*this, &TextActionEntry::on_action_text_changed));
    sensitivity_connection_ =
        action_->signal_sensitivity_changed().connect([this](bool sensitive) { set_sensitive(sensitive); });
    visibility_connection_ = action_->signal_visibility_changed().connect([this](bool visible) {
        if (visible)
            show();
        else
            hide();
    });
    connect_buffer();
}

// The action is shared and can outlive the entry. The handlers on it hold a bare this, which a
// lambda does not release by itself, so they are cut here by hand.
TextActionEntry::~TextActionEntry() {
    action_text_connection_.disconnect();
    sensitivity_connection_.disconnect();
    visibility_connection_.disconnect();
    disconnect_buffer();
}

void TextActionEntry::connect_buffer() {
    Glib::RefPtr<Gtk::EntryBuffer> buffer = get_buffer();
    // Both signals are needed: typing inserts, erasing deletes, and replacing text does one after
    // the other, so a single replacement can run on_entry_changed() twice.
    inserted_connection_ =
        buffer->signal_inserted_text().connect([this](guint, const gchar *, guint) { on_entry_changed(); });
    deleted_connection_ = buffer->signal_deleted_text().connect([this](guint, guint) { on_entry_changed(); });
}

void TextActionEntry::disconnect_buffer() {
    inserted_connection_.disconnect();
    deleted_connection_.disconnect();
}

void TextActionEntry::on_entry_changed() {
    // The entry already shows the text: it must not hear the change back.
    action_text_connection_.block();
    // An entry emptied by hand gives the action "" and not none; has_search_filter() treats both
    // as no filter. Only the entry's own connection is blocked during the call, so the other
    // listeners still hear the change.
    action_->set_text(std::string(get_text()));
    action_text_connection_.unblock();
}

void TextActionEntry::on_action_text_changed(const std::optional<std::string> &text) {
    // Writing "dog" over "cat" first deletes and then inserts. With the buffer still connected,
    // the action would be set to "" half-way, and its listeners would search for a text nobody
    // entered.
    disconnect_buffer();
    set_nullable_text(text);
    connect_buffer();
}

void TextActionEntry::set_nullable_text(const std::optional<std::string> &text) {
    // None and "" look the same in the entry. The action keeps its none, because the buffer is
    // disconnected while the text is written.
    set_text(text.value_or(""));
}

// ---------------------------------------------------------------------------
// SearchFilterActions

namespace {

// One row of the rating group. In each pair, menu or label and tooltip or tooltip_text, exactly
// one is set. The Resources texts are held by address and read only in the constructor, so the
// table does not depend on the order in which static objects are set up.
struct RatingEntry {
    const char *name;
    const std::string *menu; // Resources text, or null for the literal label
    const char *label;
    // Null for the rows of exactly one to five stars, which are added without a key.
    const char *accelerator;
    const std::string *tooltip; // Resources text, or null for the literal tooltip
    const char *tooltip_text;
    // Becomes the radio action's integer value and is cast straight back when the group changes.
    RatingFilter value;
};

// N_() only marks the texts for translation; _() translates them when the actions are built. The
// names are keys: get_rating(), the toolbar and update_sensitivities() look actions up by them, so
// a renamed row needs the same change there. UNRATED_ONLY has no row.
const RatingEntry RATING_ENTRIES[] = {
    {"CommonDisplayRejectedOnly", nullptr, N_("Rejected _Only"), "<Ctrl>8", nullptr, N_("Show only rejected photos"),
     RatingFilter::REJECTED_ONLY},
    {"CommonDisplayRejectedOrHigher", nullptr, N_("All + _Rejected"), "<Ctrl>9", nullptr,
     N_("Show all photos, including rejected"), RatingFilter::REJECTED_OR_HIGHER},
    {"CommonDisplayUnratedOrHigher", nullptr, N_("_All Photos"), "<Ctrl>0", nullptr, N_("Show all photos"),
     RatingFilter::UNRATED_OR_HIGHER},
    {"CommonDisplayOneOrHigher", &Resources::DISPLAY_ONE_OR_HIGHER_MENU, nullptr, "<Ctrl>1",
     &Resources::DISPLAY_ONE_OR_HIGHER_TOOLTIP, nullptr, RatingFilter::ONE_OR_HIGHER},
    {"CommonDisplayTwoOrHigher", &Resources::DISPLAY_TWO_OR_HIGHER_MENU, nullptr, "<Ctrl>2",
     &Resources::DISPLAY_TWO_OR_HIGHER_TOOLTIP, nullptr, RatingFilter::TWO_OR_HIGHER},
    {"CommonDisplayThreeOrHigher", &Resources::DISPLAY_THREE_OR_HIGHER_MENU, nullptr, "<Ctrl>3",
     &Resources::DISPLAY_THREE_OR_HIGHER_TOOLTIP, nullptr, RatingFilter::THREE_OR_HIGHER},
    {"CommonDisplayFourOrHigher", &Resources::DISPLAY_FOUR_OR_HIGHER_MENU, nullptr, "<Ctrl>4",
     &Resources::DISPLAY_FOUR_OR_HIGHER_TOOLTIP, nullptr, RatingFilter::FOUR_OR_HIGHER},
    {"CommonDisplayFiveOrHigher", &Resources::DISPLAY_FIVE_OR_HIGHER_MENU, nullptr, "<Ctrl>5",
     &Resources::DISPLAY_FIVE_OR_HIGHER_TOOLTIP, nullptr, RatingFilter::FIVE_OR_HIGHER},
    {"CommonDisplayOneOnly", nullptr, N_("1 Star Only"), nullptr, nullptr, N_("Only show 1-star photos"),
     RatingFilter::ONE_ONLY},
    {"CommonDisplayTwoOnly", nullptr, N_("2 Stars Only"), nullptr, nullptr, N_("Only show 2-star photos"),
     RatingFilter::TWO_ONLY},
    {"CommonDisplayThreeOnly", nullptr, N_("3 Stars Only"), nullptr, nullptr, N_("Only show 3-star photos"),
     RatingFilter::THREE_ONLY},
    {"CommonDisplayFourOnly", nullptr, N_("4 Stars Only"), nullptr, nullptr, N_("Only show 4-star photos"),
     RatingFilter::FOUR_ONLY},
    {"CommonDisplayFiveOnly", nullptr, N_("5 Stars Only"), nullptr, nullptr, N_("Only show 5-star photos"),
     RatingFilter::FIVE_ONLY},
};

struct ToggleEntry {
    const char *name;
    // The icon for the available state; update_sensitivities() adds "-disabled" to it for the
    // other.
    const char *stock_id;
    const char *label;
    const char *tooltip;
};

// The order is fixed by toggle_signals in the constructor, which is matched by index: favourites,
// photos, videos, raw. Swapping two rows here alone would make one button emit the other's signal.
const ToggleEntry TOGGLE_ENTRIES[] = {
    {"CommonDisplayFlagged", "favorite", N_("Favorites"), N_("Favorites")},
    {"CommonDisplayPhotos", "filter-photos", N_("Photos"), N_("Photos")},
    {"CommonDisplayVideos", "filter-videos", N_("Videos"), N_("Videos")},
    {"CommonDisplayRaw", "filter-raw", N_("RAW Photos"), N_("RAW photos")},
};

} // namespace

std::shared_ptr<SearchFilterActions> SearchFilterActions::create() {
    return std::shared_ptr<SearchFilterActions>(new SearchFilterActions());
}

SearchFilterActions::SearchFilterActions()
    : action_group_(Gtk::ActionGroup::create("SearchFilterActionGroup")), text_(TextAction::create()) {
    // Passed by reference to every create() below, which joins all the actions into one group with
    // a single active member.
    Gtk::RadioAction::Group group;
    for (const RatingEntry &entry : RATING_ENTRIES) {
        const Glib::ustring label = entry.menu != nullptr ? Glib::ustring(*entry.menu) : _(entry.label);
        const Glib::ustring tooltip = entry.tooltip != nullptr ? Glib::ustring(*entry.tooltip) : _(entry.tooltip_text);
        Glib::RefPtr<Gtk::RadioAction> action = Gtk::RadioAction::create(group, entry.name, label, tooltip);
        // For example CommonDisplayThreeOrHigher carries 5, the number of THREE_OR_HIGHER, so the
        // group's current value can be cast to RatingFilter without a table.
        action->property_value() = static_cast<int>(entry.value);
        if (entry.accelerator != nullptr)
            action_group_->add(action, Gtk::AccelKey(entry.accelerator));
        else
            action_group_->add(action);
    }
    Glib::RefPtr<Gtk::RadioAction> rating = get_rating();
    // Chosen before "changed" is connected, so that setting the starting value emits nothing.
    rating->set_current_value(static_cast<int>(RatingFilter::UNRATED_OR_HIGHER));
    // "changed" reaches every member of the group: one of them is enough.
    rating->signal_changed().connect([this](const Glib::RefPtr<Gtk::RadioAction> &current) {
        rating_changed_.emit(static_cast<RatingFilter>(current->get_current_value()));
    });

    // Addresses of members: they stay valid because the object can be neither copied nor moved.
    sigc::signal<void(bool)> *const toggle_signals[] = {&flagged_toggled_, &photos_toggled_, &videos_toggled_,
                                                        &raw_toggled_};
    for (size_t i = 0; i < std::size(TOGGLE_ENTRIES); ++i) {
        const ToggleEntry &entry = TOGGLE_ENTRIES[i];
        Glib::RefPtr<Gtk::ToggleAction> action = Gtk::ToggleAction::create(entry.name, Gtk::StockID(entry.stock_id),
                                                                           _(entry.label), _(entry.tooltip), false);
        sigc::signal<void(bool)> *signal = toggle_signals[i];
        // The handler is stored in the action itself. A RefPtr caught in it would make the action
        // hold a reference to itself and never be freed, whereas the plain pointer lives exactly
        // as long as it is needed.
        Gtk::ToggleAction *raw_action = action.operator->();
        action_group_->add(action, [signal, raw_action] { signal->emit(raw_action->get_active()); });
    }

    // Passes the text on under this class's own signal, so that listeners need not know
    // TextAction.
    text_connection_ = text_->signal_text_changed().connect(
        [this](const std::optional<std::string> &text) { text_changed_.emit(text); });
}

// The text action is shared with entries and the tracker with its page, so either can outlive this
// object while its handlers still hold this.
SearchFilterActions::~SearchFilterActions() {
    text_connection_.disconnect();
    tracker_connection_.disconnect();
}

Glib::RefPtr<Gtk::Action> SearchFilterActions::get_action(const std::string &name) const {
    return action_group_->get_action(name);
}

void SearchFilterActions::set_action_sensitive(const std::string &name, bool sensitive) {
    if (Glib::RefPtr<Gtk::Action> action = get_action(name))
        action->set_sensitive(sensitive);
}

Glib::RefPtr<Gtk::ToggleAction> SearchFilterActions::get_toggle(const char *name) const {
    // Null when the name is unknown or belongs to an action that is no toggle.
    return Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(get_action(name));
}

Glib::RefPtr<Gtk::ToggleAction> SearchFilterActions::get_flagged() const {
    return get_toggle("CommonDisplayFlagged");
}

Glib::RefPtr<Gtk::ToggleAction> SearchFilterActions::get_photos() const {
    return get_toggle("CommonDisplayPhotos");
}

Glib::RefPtr<Gtk::ToggleAction> SearchFilterActions::get_videos() const {
    return get_toggle("CommonDisplayVideos");
}

Glib::RefPtr<Gtk::ToggleAction> SearchFilterActions::get_raw() const {
    return get_toggle("CommonDisplayRaw");
}

Glib::RefPtr<Gtk::RadioAction> SearchFilterActions::get_rating() const {
    // One fixed member stands for the whole group. Its get_current_value() is that of the active
    // member, not its own: with three stars or higher chosen it returns 5.
    return Glib::RefPtr<Gtk::RadioAction>::cast_dynamic(get_action("CommonDisplayUnratedOrHigher"));
}

void SearchFilterActions::set_sensitive_for_search_criteria(SearchFilterCriteria criteria) {
    criteria_ = criteria;
    // Done before the signal, whose handlers read the new criteria. The signal goes out even when
    // the criteria are the same as before.
    update_sensitivities();
    criteria_changed_.emit();
}

void SearchFilterActions::reset() {
    // Each control that really changes emits at once, in this order, with the text last. A handler
    // of an earlier signal therefore still finds the later controls at their old values.
    for (const Glib::RefPtr<Gtk::ToggleAction> &toggle : {get_flagged(), get_photos(), get_raw(), get_videos()}) {
        if (toggle)
            toggle->set_active(false);
    }
    if (Glib::RefPtr<Gtk::RadioAction> rating = get_rating())
        rating->set_current_value(static_cast<int>(RatingFilter::UNRATED_OR_HIGHER));
    text_->set_text(std::nullopt);
}

// Combines what the page supports with what it holds. The four toggles only change their icon and
// can still be clicked; the rating actions become insensitive, by the criteria alone; the text
// stays sensitive throughout. A page with MEDIA but no raw photo shows "filter-raw-disabled".
void SearchFilterActions::update_sensitivities() {
    using search_filter_criteria::has;
    auto set_icon = [this](const char *name, const char *stock_id, bool present) {
        if (Glib::RefPtr<Gtk::Action> action = get_action(name))
            action->property_stock_id() =
                Gtk::StockID(present ? std::string(stock_id) : std::string(stock_id) + "-disabled");
    };
    set_icon("CommonDisplayFlagged", "favorite", has(criteria_, SearchFilterCriteria::FLAG) && has_flagged_);
    const bool media = has(criteria_, SearchFilterCriteria::MEDIA);
    set_icon("CommonDisplayVideos", "filter-videos", media && has_videos_);
    set_icon("CommonDisplayPhotos", "filter-photos", media && has_photos_);
    set_icon("CommonDisplayRaw", "filter-raw", media && has_raw_);
    const bool rating = has(criteria_, SearchFilterCriteria::RATING);
    for (const RatingEntry &entry : RATING_ENTRIES)
        set_action_sensitive(entry.name, rating);
    text_->set_sensitive(true);
}

namespace {

// Follows the page's tracker when it is of that kind: connects the handler to its
// "updated" and runs it once now.
template <typename Tracker, typename Handler>
bool follow_tracker(CheckerboardPage *grid, sigc::connection &connection, Handler on_updated) {
    // A null page, or a tracker of another kind, gives null here, and the false below lets the
    // caller try the next kind.
    std::shared_ptr<Tracker> tracker =
        grid != nullptr ? std::dynamic_pointer_cast<Tracker>(grid->get_view_tracker()) : nullptr;
    if (!tracker)
        return false;
    // The handler is stored in the tracker's own signal, so a shared pointer in it would keep the
    // tracker alive for ever.
    std::weak_ptr<Tracker> weak = tracker;
    connection = tracker->signal_updated().connect([weak, on_updated] {
        if (std::shared_ptr<Tracker> live = weak.lock())
            on_updated(live);
    });
    // Without this first run the icons would show the previous page's contents until the tracker
    // next reports a change.
    on_updated(tracker);
    return true;
}

} // namespace

void SearchFilterActions::monitor_page_contents(Page *, Page *new_page) {
    // The handler is held by its connection, which goes with the old page's tracker.
    tracker_connection_.disconnect();
    auto *grid = dynamic_cast<CheckerboardPage *>(new_page);
    // The second call runs only when the first found no media tracker, so at most one handler is
    // connected through tracker_connection_.
    if (follow_tracker<MediaViewTracker>(grid, tracker_connection_,
                                         [this](const auto &tracker) { on_media_tracker_updated(tracker); }) ||
        follow_tracker<CameraViewTracker>(grid, tracker_connection_,
                                          [this](const auto &tracker) { on_camera_tracker_updated(tracker); }))
        return;
    has_flagged_ = has_photos_ = has_videos_ = has_raw_ = false;
    update_sensitivities();
}

void SearchFilterActions::on_camera_tracker_updated(const std::shared_ptr<CameraViewTracker> &tracker) {
    // Camera files carry no favourite flag.
    const std::shared_ptr<CameraAccumulator> &all = tracker->get_all();
    has_flagged_ = false;
    has_photos_ = all->get_photos() > 0;
    has_videos_ = all->get_videos() > 0;
    has_raw_ = all->get_raw() > 0;
    update_sensitivities();
}

void SearchFilterActions::on_media_tracker_updated(const std::shared_ptr<MediaViewTracker> &tracker) {
    const std::shared_ptr<MediaAccumulator> &all = tracker->get_all();
    // All four flags are written each time, so none is left over from the page before.
    has_flagged_ = all->flagged > 0;
    has_photos_ = all->photos > 0;
    has_videos_ = all->videos > 0;
    has_raw_ = all->raw > 0;
    update_sensitivities();
}
