// The editor of saved searches: a name, the operator that joins the conditions
// and one line per condition (its search type and the controls of its kind). It
// checks the name and the lines as the user types and enables its confirming
// button only when the search can be stored; confirming creates the search, or
// replaces the edited one by a new search. Main thread only.
#pragma once

#include <gtkmm/alignment.h>
#include <gtkmm/box.h>
#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <sigc++/signal.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "searches/SearchCondition.h"

class SavedSearch;
class SavedSearchDialogSearchRowContainer;

// The controls of one condition kind, in a horizontal box.
class SavedSearchDialogSearchRow {
public:
    virtual ~SavedSearchDialogSearchRow() = default;
    SavedSearchDialogSearchRow(const SavedSearchDialogSearchRow &) = delete;
    SavedSearchDialogSearchRow &operator=(const SavedSearchDialogSearchRow &) = delete;

    Gtk::HBox &get_widget() { return box_; }
    // A new condition made from the controls.
    virtual std::shared_ptr<const SearchCondition> get_search_condition() = 0;
    // Sets the controls from a condition of this kind.
    virtual void populate(const SearchCondition &condition) = 0;
    // Whether the controls describe a condition.
    virtual bool is_complete() const = 0;

protected:
    explicit SavedSearchDialogSearchRow(SavedSearchDialogSearchRowContainer &container);
    // A list of translated texts, the first chosen, whose changes the line hears.
    void setup_list(Gtk::ComboBoxText &list, const std::vector<std::string> &texts);
    void emit_changed();

    SavedSearchDialogSearchRowContainer &container_;
    Gtk::HBox box_;
};

// Any text, title, tag, event name, file name: a context and a text.
class SavedSearchDialogSearchRowText : public SavedSearchDialogSearchRow {
public:
    explicit SavedSearchDialogSearchRowText(SavedSearchDialogSearchRowContainer &container);
    std::shared_ptr<const SearchCondition> get_search_condition() override;
    void populate(const SearchCondition &condition) override;
    bool is_complete() const override;

    Gtk::ComboBoxText &get_context_list() { return context_; }
    Gtk::Entry &get_entry() { return entry_; }

private:
    void on_changed();
    void update_entry_visibility();
    Gtk::ComboBoxText context_;
    Gtk::Entry entry_;
};

class SavedSearchDialogSearchRowMediaType : public SavedSearchDialogSearchRow {
public:
    explicit SavedSearchDialogSearchRowMediaType(SavedSearchDialogSearchRowContainer &container);
    std::shared_ptr<const SearchCondition> get_search_condition() override;
    void populate(const SearchCondition &condition) override;
    bool is_complete() const override { return true; }

    Gtk::ComboBoxText &get_context_list() { return context_; }
    Gtk::ComboBoxText &get_media_list() { return media_; }

private:
    Gtk::ComboBoxText context_;
    Gtk::ComboBoxText media_;
};

class SavedSearchDialogSearchRowFlagged : public SavedSearchDialogSearchRow {
public:
    explicit SavedSearchDialogSearchRowFlagged(SavedSearchDialogSearchRowContainer &container);
    std::shared_ptr<const SearchCondition> get_search_condition() override;
    void populate(const SearchCondition &condition) override;
    bool is_complete() const override { return true; }

    Gtk::ComboBoxText &get_state_list() { return state_; }

private:
    Gtk::Label label_;
    Gtk::ComboBoxText state_;
};

class SavedSearchDialogSearchRowRating : public SavedSearchDialogSearchRow {
public:
    explicit SavedSearchDialogSearchRowRating(SavedSearchDialogSearchRowContainer &container);
    std::shared_ptr<const SearchCondition> get_search_condition() override;
    void populate(const SearchCondition &condition) override;
    bool is_complete() const override { return true; }

    // Entry n is the rating n - 1 (from "Rejected").
    Gtk::ComboBoxText &get_rating_list() { return rating_; }
    Gtk::ComboBoxText &get_context_list() { return context_; }

private:
    Gtk::Label label_;
    Gtk::ComboBoxText rating_;
    Gtk::ComboBoxText context_;
};

// One line of the editor: the type list, the current row of the chosen type's
// kind, and the button that asks to remove the line.
class SavedSearchDialogSearchRowContainer {
public:
    using LineSignal = sigc::signal<void(SavedSearchDialogSearchRowContainer &)>;

    // A line showing the types, "Any text" chosen and no row yet.
    SavedSearchDialogSearchRowContainer();
    SavedSearchDialogSearchRowContainer(const SavedSearchDialogSearchRowContainer &) = delete;
    SavedSearchDialogSearchRowContainer &operator=(const SavedSearchDialogSearchRowContainer &) = delete;

    Gtk::HBox &get_widget() { return line_box_; }
    SearchConditionSearchType get_search_type() const;
    std::shared_ptr<const SearchCondition> get_search_condition();
    bool is_complete() const;
    void allow_removal(bool allow);
    // Replaces the current row by a new one of the type's kind, with its first
    // choices.
    void set_type(SearchConditionSearchType type);
    // Makes the type the chosen entry of the type list.
    void set_type_combo_box(SearchConditionSearchType type);

    SavedSearchDialogSearchRow *get_row() const { return row_.get(); }
    Gtk::ComboBoxText &get_type_list() { return type_list_; }
    Gtk::Button &get_remove_button() { return remove_button_; }

    // The user asked to remove the line.
    LineSignal &signal_remove() { return remove_; }
    // The line's content or completeness may have changed.
    LineSignal &signal_changed() { return changed_; }
    void emit_changed() { changed_.emit(*this); }

private:
    void on_type_changed();

    // The box first, so that its children go before it.
    Gtk::HBox line_box_;
    Gtk::ComboBoxText type_list_;
    Gtk::Alignment row_holder_;
    Gtk::Alignment filler_;
    Gtk::Button remove_button_;
    std::array<SearchConditionSearchType, 8> types_;
    std::map<SearchConditionSearchType, int> type_index_;
    std::unique_ptr<SavedSearchDialogSearchRow> row_;
    LineSignal remove_;
    LineSignal changed_;
};

class SavedSearchDialog {
public:
    // The editor of a new search.
    static std::shared_ptr<SavedSearchDialog> create();
    // The editor over an existing search.
    static std::shared_ptr<SavedSearchDialog> create_edit_existing(const std::shared_ptr<SavedSearch> &search);
    ~SavedSearchDialog();
    SavedSearchDialog(const SavedSearchDialog &) = delete;
    SavedSearchDialog &operator=(const SavedSearchDialog &) = delete;

    // Runs the window modally until its first response, then destroys it. Without
    // a window (its layout could not be loaded) nothing is shown.
    void show();

    // Whether the text is empty once trailing white space is removed: such a
    // name or condition text is not accepted.
    static bool is_blank(const std::string &text);

    // What confirming stores: a name another search has (not the edited one's
    // own) is refused with a message; otherwise an edited search is removed and
    // replaced by a new one, both in one transaction, and the old object is
    // destroyed so that no command goes on holding it. Not undoable.
    void confirm(const std::string &name, SearchOperator search_operator,
                 const std::shared_ptr<const SearchConditionList> &conditions);

    // The window and its parts; null when the layout could not be loaded, and
    // after the run.
    Gtk::Dialog *get_window() const { return window_; }
    Gtk::Entry *get_name_entry() const { return name_entry_; }
    Gtk::ComboBox *get_operator_list() const { return operator_list_; }
    Gtk::Button *get_add_button() const { return add_button_; }
    Gtk::VBox *get_row_box() const { return row_box_; }
    const std::vector<std::shared_ptr<SavedSearchDialogSearchRowContainer>> &get_rows() const { return rows_; }
    bool is_valid() const { return valid_; }

private:
    SavedSearchDialog() = default;
    // Loads the layout and connects the window; false when it cannot be loaded.
    bool setup_dialog();
    void add_text_search();
    void add_row(const std::shared_ptr<SavedSearchDialogSearchRowContainer> &row);
    void on_remove_row(SavedSearchDialogSearchRowContainer &row);
    void on_row_changed(SavedSearchDialogSearchRowContainer &row);
    void on_title_changed();
    bool is_title_valid() const;
    void set_valid(bool wanted);
    void on_response(int response);
    void release_window();

    Glib::RefPtr<Gtk::Builder> builder_;
    Gtk::Dialog *window_ = nullptr;
    Gtk::Button *add_button_ = nullptr;
    Gtk::ComboBox *operator_list_ = nullptr;
    Gtk::VBox *row_box_ = nullptr;
    Gtk::Entry *name_entry_ = nullptr;
    std::vector<std::shared_ptr<SavedSearchDialogSearchRowContainer>> rows_;
    std::map<const SavedSearchDialogSearchRowContainer *, std::vector<sigc::connection>> row_connections_;
    bool edit_ = false;
    std::shared_ptr<SavedSearch> search_;
    bool valid_ = false;
};
