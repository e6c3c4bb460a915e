/*
 * Lets the user compose a search from lines of criteria and stores the result. Each line is a
 * container with a list of search types and, beside it, the row of controls for the chosen type. A
 * change travels from the row through its container to the dialog, where set_valid() decides
 * whether the OK response can be given. show() runs the window, on_response() collects one
 * condition per line, and confirm() writes the search, replacing the edited one if there is one.
 * The window and the lines are given up together in release_window().
 */
#include "searches/SavedSearchDialog.h"

#include <glib/gi18n-lib.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/stock.h>

#include <algorithm>

#include "AppWindow.h"
#include "Debug.h"
#include "Resources.h"
#include "db/DatabaseTable.h"
#include "searches/SavedSearch.h"
#include "util/ui.h"

namespace {

constexpr const char LOG_PREFIX[] = "SavedSearchDialog";
constexpr const char LAYOUT_FILE[] = "orvantello.glade";

// The builder's object of that name when it is of the wanted type; otherwise a
// critical message naming it, and null.
template <typename T> T *builder_object(const Glib::RefPtr<Gtk::Builder> &builder, const char *name, GType type) {
    // An object of the wrong type is reported like a missing one; a subclass of the wanted type
    // passes. The caller has to test the result for null.
    GObject *object = gtk_builder_get_object(builder->gobj(), name);
    if (object == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(object, type)) {
        LOG_CRITICAL("Unable to load \"%s\" from %s", name, LAYOUT_FILE);
        return nullptr;
    }
    return dynamic_cast<T *>(Glib::wrap(GTK_WIDGET(object)));
}

// A press that lets the event go on to the button.
template <typename Slot> void on_press(Gtk::Widget &widget, Slot slot) {
    // The final false connects ahead of the button's own handler, which would otherwise consume
    // the press before the slot could hear it.
    widget.signal_button_press_event().connect(
        [slot](GdkEventButton *) {
            slot();
            return false;
        },
        false);
}

} // namespace

// ---- Rows ----

SavedSearchDialogSearchRow::SavedSearchDialogSearchRow(SavedSearchDialogSearchRowContainer &container)
    : container_(container), box_(false, 8) {}

void SavedSearchDialogSearchRow::setup_list(Gtk::ComboBoxText &list, const std::vector<std::string> &texts) {
    for (const std::string &text : texts)
        list.append_text(text);
    // The first entry is chosen before the signal is connected, so building a row reports no
    // change.
    list.set_active(0);
    list.signal_changed().connect([this] { emit_changed(); });
}

void SavedSearchDialogSearchRow::emit_changed() {
    container_.emit_changed();
}

SavedSearchDialogSearchRowText::SavedSearchDialogSearchRowText(SavedSearchDialogSearchRowContainer &container)
    : SavedSearchDialogSearchRow(container) {
    // The row number is cast straight to SearchConditionTextContext and back, so these texts must
    // stay in the order of its values. "starts with" is row 2 and becomes the context of value 2.
    for (const char *text :
         {_("contains"), _("is exactly"), _("starts with"), _("ends with"), _("does not contain"), _("is not set")})
        context_.append_text(text);
    context_.set_active(0);
    context_.signal_changed().connect(sigc::mem_fun(*this, &SavedSearchDialogSearchRowText::on_changed));
    entry_.set_width_chars(25);
    entry_.set_activates_default(true);
    entry_.signal_changed().connect(sigc::mem_fun(*this, &SavedSearchDialogSearchRowText::on_changed));
    box_.pack_start(context_, false, false);
    box_.pack_start(entry_, false, false);
    box_.show_all();
}

void SavedSearchDialogSearchRowText::on_changed() {
    update_entry_visibility();
    emit_changed();
}

void SavedSearchDialogSearchRowText::update_entry_visibility() {
    // "is not set" compares with nothing, so the entry has no use there. Its text is only hidden,
    // and shows again when another context is picked.
    if (context_.get_active_row_number() == static_cast<int>(SearchConditionTextContext::IS_NOT_SET))
        entry_.hide();
    else
        entry_.show();
}

std::shared_ptr<const SearchCondition> SavedSearchDialogSearchRowText::get_search_condition() {
    return SearchConditionText::create(container_.get_search_type(), std::string(entry_.get_text()),
                                       static_cast<SearchConditionTextContext>(context_.get_active_row_number()));
}

void SavedSearchDialogSearchRowText::populate(const SearchCondition &condition) {
    auto *text = dynamic_cast<const SearchConditionText *>(&condition);
    CHECK_OR_RETURN(text != nullptr);
    context_.set_active(static_cast<int>(text->get_context()));
    entry_.set_text(text->get_text());
    // set_active() signals only when the choice really changes, so the entry's visibility is
    // settled here for either case.
    update_entry_visibility();
}

bool SavedSearchDialogSearchRowText::is_complete() const {
    // Without this case a search for an unset text could never be confirmed, because its hidden
    // entry may be blank.
    if (context_.get_active_row_number() == static_cast<int>(SearchConditionTextContext::IS_NOT_SET))
        return true;
    return !SavedSearchDialog::is_blank(entry_.get_text());
}

SavedSearchDialogSearchRowMediaType::SavedSearchDialogSearchRowMediaType(SavedSearchDialogSearchRowContainer &container)
    : SavedSearchDialogSearchRow(container) {
    // As in the text row, the positions in both lists are cast to the enums, so the order of the
    // texts is part of the meaning.
    setup_list(context_, {_("is"), _("is not")});
    setup_list(media_, {_("any photo"), _("a raw photo"), _("a video")});
    box_.pack_start(context_, false, false);
    box_.pack_start(media_, false, false);
    box_.show_all();
}

std::shared_ptr<const SearchCondition> SavedSearchDialogSearchRowMediaType::get_search_condition() {
    return SearchConditionMediaType::create(
        container_.get_search_type(), static_cast<SearchConditionMediaTypeContext>(context_.get_active_row_number()),
        static_cast<SearchConditionMediaTypeMediaType>(media_.get_active_row_number()));
}

void SavedSearchDialogSearchRowMediaType::populate(const SearchCondition &condition) {
    auto *media = dynamic_cast<const SearchConditionMediaType *>(&condition);
    // A condition of another kind leaves the row at its first choices.
    CHECK_OR_RETURN(media != nullptr);
    context_.set_active(static_cast<int>(media->get_context()));
    media_.set_active(static_cast<int>(media->get_media_type()));
}

SavedSearchDialogSearchRowFlagged::SavedSearchDialogSearchRowFlagged(SavedSearchDialogSearchRowContainer &container)
    : SavedSearchDialogSearchRow(container), label_(_("is")) {
    // Row 0 and row 1 are cast to SearchConditionFlaggedState, so the two texts follow its values.
    setup_list(state_, {_("favorite"), _("not favorite")});
    box_.pack_start(label_, false, false);
    box_.pack_start(state_, false, false);
    box_.show_all();
}

std::shared_ptr<const SearchCondition> SavedSearchDialogSearchRowFlagged::get_search_condition() {
    return SearchConditionFlagged::create(container_.get_search_type(),
                                          static_cast<SearchConditionFlaggedState>(state_.get_active_row_number()));
}

void SavedSearchDialogSearchRowFlagged::populate(const SearchCondition &condition) {
    auto *flagged = dynamic_cast<const SearchConditionFlagged *>(&condition);
    CHECK_OR_RETURN(flagged != nullptr);
    state_.set_active(static_cast<int>(flagged->get_state()));
}

SavedSearchDialogSearchRowRating::SavedSearchDialogSearchRowRating(SavedSearchDialogSearchRowContainer &container)
    : SavedSearchDialogSearchRow(container), label_(_("is")) {
    std::vector<std::string> ratings;
    // The list starts with REJECTED at row 0, one below the unrated value, which is why row
    // numbers and ratings differ by one in the two methods below.
    for (int rating = static_cast<int>(Rating::REJECTED); rating <= static_cast<int>(Rating::FIVE); ++rating)
        ratings.push_back(Resources::rating_combo_box(static_cast<Rating>(rating)));
    setup_list(rating_, ratings);
    setup_list(context_, {_("and higher"), _("only"), _("and lower")});
    box_.pack_start(label_, false, false);
    box_.pack_start(rating_, false, false);
    box_.pack_start(context_, false, false);
    box_.show_all();
}

std::shared_ptr<const SearchCondition> SavedSearchDialogSearchRowRating::get_search_condition() {
    // Undoes the shift of the list: row 4 gives rating 3, and row 0 gives -1, the rejected one.
    // populate() adds the 1 again, and the two must change together.
    return SearchConditionRating::create(container_.get_search_type(),
                                         static_cast<Rating>(rating_.get_active_row_number() - 1),
                                         static_cast<SearchConditionRatingContext>(context_.get_active_row_number()));
}

void SavedSearchDialogSearchRowRating::populate(const SearchCondition &condition) {
    auto *rating = dynamic_cast<const SearchConditionRating *>(&condition);
    CHECK_OR_RETURN(rating != nullptr);
    context_.set_active(static_cast<int>(rating->get_context()));
    rating_.set_active(static_cast<int>(rating->get_rating()) + 1);
}

// ---- One line ----

SavedSearchDialogSearchRowContainer::SavedSearchDialogSearchRowContainer()
    : line_box_(false, 8), row_holder_(0, 0, 0, 0), remove_button_(" \u2013 "), types_(search_type_as_array()) {
    // The list shows the types in sorted order, so a position in it is not the enum's value.
    // types_ leads from position to type and type_index_ from type to position; both are filled
    // from the same sorted array.
    search_type_sort_array(types_);
    for (size_t i = 0; i < types_.size(); ++i) {
        type_index_[types_[i]] = static_cast<int>(i);
        type_list_.append_text(search_type_display_text(types_[i]));
    }
    // The first choice makes no row: the list is heard only from here on.
    type_list_.set_active(type_index_[SearchConditionSearchType::ANY_TEXT]);
    // Until the owner calls set_type() the line has no row, and it counts as incomplete.
    type_list_.signal_changed().connect(sigc::mem_fun(*this, &SavedSearchDialogSearchRowContainer::on_type_changed));

    on_press(remove_button_, [this] { remove_.emit(*this); });

    line_box_.pack_start(type_list_, false, false);
    line_box_.pack_start(row_holder_, false, false);
    line_box_.pack_start(filler_, true, true);
    line_box_.pack_start(remove_button_, false, false);
    line_box_.show_all();
}

SearchConditionSearchType SavedSearchDialogSearchRowContainer::get_search_type() const {
    const int index = type_list_.get_active_row_number();
    // The list reports -1 when nothing is chosen, which must not become an index.
    CHECK_OR_RETURN_VAL(index >= 0 && index < static_cast<int>(types_.size()), SearchConditionSearchType::ANY_TEXT);
    return types_[static_cast<size_t>(index)];
}

std::shared_ptr<const SearchCondition> SavedSearchDialogSearchRowContainer::get_search_condition() {
    CHECK_OR_RETURN_VAL(row_ != nullptr, nullptr);
    return row_->get_search_condition();
}

bool SavedSearchDialogSearchRowContainer::is_complete() const {
    return row_ != nullptr && row_->is_complete();
}

void SavedSearchDialogSearchRowContainer::allow_removal(bool allow) {
    remove_button_.set_sensitive(allow);
}

void SavedSearchDialogSearchRowContainer::set_type(SearchConditionSearchType type) {
    // The holder takes a single child, so the old row's widget leaves before the new one is added.
    // Assigning row_ then destroys the old row.
    if (row_ != nullptr)
        row_holder_.remove();
    switch (type) {
    case SearchConditionSearchType::ANY_TEXT:
    case SearchConditionSearchType::TITLE:
    case SearchConditionSearchType::TAG:
    case SearchConditionSearchType::EVENT_NAME:
    case SearchConditionSearchType::FILE_NAME:
        row_ = std::make_unique<SavedSearchDialogSearchRowText>(*this);
        break;
    case SearchConditionSearchType::MEDIA_TYPE:
        row_ = std::make_unique<SavedSearchDialogSearchRowMediaType>(*this);
        break;
    case SearchConditionSearchType::FLAG_STATE:
        row_ = std::make_unique<SavedSearchDialogSearchRowFlagged>(*this);
        break;
    case SearchConditionSearchType::RATING:
        row_ = std::make_unique<SavedSearchDialogSearchRowRating>(*this);
        break;
    default:
        ORV_ASSERT_TEXT(false, "search type in range");
    }
    row_holder_.add(row_->get_widget());
}

// Choosing a different entry fires on_type_changed(), which builds a fresh row. Anything filled
// into the previous row is lost, so populate the row after this call.
void SavedSearchDialogSearchRowContainer::set_type_combo_box(SearchConditionSearchType type) {
    auto found = type_index_.find(type);
    CHECK_OR_RETURN(found != type_index_.end());
    type_list_.set_active(found->second);
}

void SavedSearchDialogSearchRowContainer::on_type_changed() {
    // The row is replaced before the change is reported, so the dialog judges the new, still
    // unfilled controls.
    set_type(get_search_type());
    emit_changed();
}

// ---- The dialog ----

std::shared_ptr<SavedSearchDialog> SavedSearchDialog::create() {
    // When the layout can't be loaded the caller still gets a dialog, but one without a window,
    // whose show() does nothing.
    std::shared_ptr<SavedSearchDialog> dialog(new SavedSearchDialog());
    if (!dialog->setup_dialog())
        return dialog;
    dialog->name_entry_->set_text(SavedSearchTable::get_instance()->generate_unique_name());
    // The proposed name is selected so that typing replaces it.
    dialog->name_entry_->select_region(0, -1);
    dialog->add_text_search();
    dialog->rows_.front()->allow_removal(false);
    dialog->window_->add_button(Gtk::Stock::OK, Gtk::RESPONSE_OK)->set_can_default(true);
    dialog->window_->add_button(Gtk::Stock::CANCEL, Gtk::RESPONSE_CANCEL);
    dialog->window_->set_default_response(Gtk::RESPONSE_OK);
    dialog->window_->show_all();
    // add_text_search() has already found the form incomplete, but the OK button did not exist
    // then. Sensitivity reaches only buttons already added, so it is set again here.
    dialog->set_valid(false);
    return dialog;
}

std::shared_ptr<SavedSearchDialog> SavedSearchDialog::create_edit_existing(const std::shared_ptr<SavedSearch> &search) {
    std::shared_ptr<SavedSearchDialog> dialog(new SavedSearchDialog());
    // Set before the name is filled in below: the title check then knows the search's own name and
    // does not refuse it as taken.
    dialog->search_ = search;
    dialog->edit_ = true;
    CHECK_OR_RETURN_VAL(search != nullptr, dialog);
    if (!dialog->setup_dialog())
        return dialog;
    // No cancel button: the window manager's close or Escape leaves the search as it is.
    dialog->window_->add_button(Gtk::Stock::CLOSE, Gtk::RESPONSE_OK)->set_can_default(true);
    dialog->window_->set_default_response(Gtk::RESPONSE_OK);
    // Runs before any line is added. Later it would also show the entries that "is not set" rows
    // have hidden; the lines show their own widgets when they are built.
    dialog->window_->show_all();

    dialog->operator_list_->set_active(static_cast<int>(search->get_operator()));
    dialog->name_entry_->set_text(search->get_name());
    for (const auto &condition : search->get_conditions()) {
        auto row = std::make_shared<SavedSearchDialogSearchRowContainer>();
        // Needed beside the next call: a new line's list already stands on ANY_TEXT, so choosing
        // that type again sends no signal and would make no row. For a rating, the next call
        // builds the row a second time, and get_row() must therefore come after both.
        row->set_type(condition->get_search_type());
        row->set_type_combo_box(condition->get_search_type());
        row->get_row()->populate(*condition);
        // Added only when filled, so the signals sent while populating don't reach the dialog, and
        // the line is judged by its final contents.
        dialog->add_row(row);
    }
    if (dialog->rows_.size() == 1)
        dialog->rows_.front()->allow_removal(false);
    dialog->set_valid(true);
    return dialog;
}

SavedSearchDialog::~SavedSearchDialog() {
    release_window();
}

// Steps back over trailing ASCII whitespace. Three spaces bring end from 3 to 0, so the text is
// blank; for " a " it stops at 2, behind the letter. An empty text is blank, while other Unicode
// spaces count as text.
bool SavedSearchDialog::is_blank(const std::string &text) {
    size_t end = text.size();
    while (end > 0 && g_ascii_isspace(text[end - 1]))
        --end;
    return end == 0;
}

bool SavedSearchDialog::setup_dialog() {
    builder_ = AppWindow::create_builder(LAYOUT_FILE, {"Search criteria"});
    window_ = builder_object<Gtk::Dialog>(builder_, "Search criteria", GTK_TYPE_DIALOG);
    add_button_ = builder_object<Gtk::Button>(builder_, "Add search button", GTK_TYPE_BUTTON);
    operator_list_ = builder_object<Gtk::ComboBox>(builder_, "Type of search criteria", GTK_TYPE_COMBO_BOX);
    row_box_ = builder_object<Gtk::VBox>(builder_, "row_box", GTK_TYPE_VBOX);
    name_entry_ = builder_object<Gtk::Entry>(builder_, "Search title", GTK_TYPE_ENTRY);
    // Every pointer is needed later without a further test, so one missing widget gives up the
    // whole window.
    if (window_ == nullptr || add_button_ == nullptr || operator_list_ == nullptr || row_box_ == nullptr ||
        name_entry_ == nullptr) {
        // Nothing of a half-loaded layout is shown.
        release_window();
        return false;
    }

    if (AppWindow *app = AppWindow::get_instance()) {
        window_->set_transient_for(*app);
        if (Glib::RefPtr<Gdk::Window> parent = app->get_parent_window())
            window_->set_parent_window(parent);
    }
    window_->signal_response().connect(sigc::mem_fun(*this, &SavedSearchDialog::on_response));
    on_press(*add_button_, [this] { add_text_search(); });
    name_entry_->signal_changed().connect(sigc::mem_fun(*this, &SavedSearchDialog::on_title_changed));
    name_entry_->set_activates_default(true);

    gtk_combo_box_set_as_text(*operator_list_);
    // The position is cast to SearchOperator and back, so the texts keep the order of its values.
    for (const char *text : {_("any"), _("all"), _("none")})
        gtk_combo_box_append_text(operator_list_->gobj(), text);
    operator_list_->set_active(static_cast<int>(SearchOperator::ANY));
    return true;
}

void SavedSearchDialog::release_window() {
    // The handlers use the widgets whose pointers are cleared below, so no line may still reach
    // the dialog.
    for (auto &[row, connections] : row_connections_)
        for (sigc::connection &connection : connections)
            connection.disconnect();
    row_connections_.clear();
    // The lines' widgets belong to the lines: they leave the window before it goes.
    for (const auto &row : rows_)
        if (row_box_ != nullptr && row->get_widget().get_parent() == row_box_)
            row_box_->remove(row->get_widget());
    rows_.clear();
    // The builder does not free a top-level window; deleting it is the dialog's duty. The other
    // widgets of the layout go with it, so their pointers are cleared too. A second call, as from
    // the destructor after show(), finds nothing left to do.
    delete window_;
    window_ = nullptr;
    add_button_ = nullptr;
    operator_list_ = nullptr;
    row_box_ = nullptr;
    name_entry_ = nullptr;
    builder_.reset();
}

void SavedSearchDialog::show() {
    if (window_ == nullptr)
        return;
    // Blocks in a nested main loop. on_response() has already run when it returns, so the widgets
    // it reads can be released.
    window_->run();
    release_window();
}

void SavedSearchDialog::add_text_search() {
    auto row = std::make_shared<SavedSearchDialogSearchRowContainer>();
    row->set_type(SearchConditionSearchType::ANY_TEXT);
    add_row(row);
}

void SavedSearchDialog::add_row(const std::shared_ptr<SavedSearchDialogSearchRowContainer> &row) {
    // The only line could not be removed; with a second one coming, it can.
    if (rows_.size() == 1)
        rows_.front()->allow_removal(true);
    row_box_->pack_start(row->get_widget(), false, false);
    rows_.push_back(row);
    // Keyed by the line's address, so that removing the line can cut exactly its own connections.
    row_connections_[row.get()] = {
        row->signal_remove().connect(sigc::mem_fun(*this, &SavedSearchDialog::on_remove_row)),
        row->signal_changed().connect(sigc::mem_fun(*this, &SavedSearchDialog::on_row_changed))};
    // A new, blank text line makes the form invalid at once.
    set_valid(row->is_complete());
}

void SavedSearchDialog::on_remove_row(SavedSearchDialogSearchRowContainer &row) {
    // The last line stays: its button is insensitive, and a press that comes
    // anyway removes nothing.
    if (rows_.size() <= 1)
        return;
    auto found = std::find_if(rows_.begin(), rows_.end(), [&](const auto &held) { return held.get() == &row; });
    CHECK_OR_RETURN(found != rows_.end());
    // The line may be ending inside its own signal: it lives until this handler returns.
    std::shared_ptr<SavedSearchDialogSearchRowContainer> kept = *found;
    for (sigc::connection &connection : row_connections_[&row])
        connection.disconnect();
    row_connections_.erase(&row);
    row_box_->remove(row.get_widget());
    rows_.erase(found);
    if (rows_.size() == 1)
        rows_.front()->allow_removal(false);
    // Removing the unfinished line may have been all that was missing, so the remaining lines are
    // checked again.
    set_valid(true);
    // The empty slot holds the line until the main loop is idle. The press on its button is still
    // being delivered when this handler returns, and the button must not be destroyed in the
    // middle of that.
    Glib::signal_idle().connect_once([kept] {});
}

void SavedSearchDialog::on_row_changed(SavedSearchDialogSearchRowContainer &row) {
    set_valid(row.is_complete());
}

void SavedSearchDialog::on_title_changed() {
    set_valid(is_title_valid());
}

bool SavedSearchDialog::is_title_valid() const {
    const std::string text = name_entry_->get_text();
    // When editing, the unchanged name is registered by the very search being edited, and exists()
    // alone would refuse it.
    if (edit_ && search_ != nullptr && text == search_->get_name())
        return true;
    if (is_blank(text))
        return false;
    return !SavedSearchTable::get_instance()->exists(text);
}

// One bad part is enough to make the form invalid. A good part is not enough to make it valid, so
// then the title and all lines are checked. A form already valid stays so without a check, since a
// change to one part can't spoil the others.
void SavedSearchDialog::set_valid(bool wanted) {
    if (!wanted) {
        valid_ = false;
    } else if (!valid_) {
        valid_ = is_title_valid() &&
                 std::all_of(rows_.begin(), rows_.end(), [](const auto &row) { return row->is_complete(); });
    }
    window_->set_response_sensitive(Gtk::RESPONSE_OK, valid_);
}

void SavedSearchDialog::on_response(int response) {
    // Cancel, Escape and closing the window end here, with nothing stored.
    if (response != Gtk::RESPONSE_OK)
        return;
    auto conditions = std::make_shared<SearchConditionList>();
    for (const auto &row : rows_)
        conditions->push_back(row->get_search_condition());
    confirm(name_entry_->get_text(), static_cast<SearchOperator>(operator_list_->get_active_row_number()), conditions);
}

// An edit is stored as a removal followed by a creation, so the search gets a new id even when
// nothing was changed.
void SavedSearchDialog::confirm(const std::string &name, SearchOperator search_operator,
                                const std::shared_ptr<const SearchConditionList> &conditions) {
    SavedSearchTable *table = SavedSearchTable::get_instance();
    // The edited search's own name is allowed because that search is removed before the new one is
    // created.
    if (table->exists(name) && (search_ == nullptr || name != search_->get_name())) {
        AppWindow::error_message(Resources::rename_search_exists_message(name));
        return;
    }
    // The removal and the new search go to the catalogue together: a failure of
    // either ends the program before anything is committed.
    try {
        DatabaseTable::begin_transaction();
        // The removal has to come first: with an unchanged name, the old row would still hold it
        // when the new one is stored.
        if (search_)
            table->remove(search_);
        table->create(name, search_operator, conditions);
        DatabaseTable::commit_transaction();
    } catch (const DatabaseError &err) {
        // The registry's own steps end the program themselves on a failure; this handler serves
        // beginning and committing the transaction.
        AppWindow::database_error(err);
    }
    // Commands that still hold the replaced search would rename or remove the
    // replacement by name: destroying it resets their manager.
    if (search_) {
        // Moved out of the member, so the dialog no longer refers to the search while it is
        // destroyed.
        std::shared_ptr<SavedSearch> replaced = std::move(search_);
        replaced->destroy_orphan(false);
    }
}
