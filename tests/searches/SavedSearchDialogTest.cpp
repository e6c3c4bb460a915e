// The saved-search editor under the virtual display over a real catalogue: its
// lines and their controls, the confirming button's sensitivity as the user types,
// what confirming, cancelling and closing store, and a layout that cannot be
// loaded.
#include "support/TestPaths.h"
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppDirs.h"
#include "db/CatalogueTestSupport.h"
#include "searches/SavedSearch.h"
#include "searches/SavedSearchDialog.h"
#include "searches/SavedSearchTestSupport.h"
#include "support/TestSupport.h"

namespace {

using Type = SearchConditionSearchType;
using Container = SavedSearchDialogSearchRowContainer;

// A press of the first mouse button on the widget, and its release, as the
// window system would deliver them (no release when the press took the widget
// out of its window).
void click(Gtk::Widget &widget) {
    // The window is taken before the loop because the press may unrealize the widget, and the
    // realized check ahead of each event then decides whether the release is sent.
    GdkWindow *window = widget.get_window()->gobj();
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        if (!gtk_widget_get_realized(widget.gobj()))
            break;
        GdkEvent *event = gdk_event_new(type);
        // gdk_event_free drops a reference to the event's window, so the event needs one of its
        // own. Without the extra reference each event would take one away from the widget's
        // window.
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.send_event = TRUE;
        event->button.button = 1;
        event->button.time = GDK_CURRENT_TIME;
        // The event goes straight to the widget, so neither the pointer's real position nor the
        // stacking of windows matters. The coordinates stay at the zero that gdk_event_new gives
        // them.
        gtk_widget_event(widget.gobj(), event);
        gdk_event_free(event);
    }
}

bool ok_sensitive(const SavedSearchDialog &dialog) {
    // The dialog must still have its window, which the tests assert after creating it. A window
    // without an OK button counts as not sensitive.
    Gtk::Widget *ok = dialog.get_window()->get_widget_for_response(Gtk::RESPONSE_OK);
    return ok != nullptr && ok->get_sensitive();
}

std::string active_text(Gtk::ComboBox &list) {
    // GTK returns a newly allocated string, or null when no entry is active. The text is copied
    // and freed here, and null becomes an empty string, which std::string could not be built from
    // directly.
    gchar *text = gtk_combo_box_get_active_text(list.gobj());
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

template <typename Row> Row &row_of(Container &line) {
    // The kind of row depends on the line's current type, so a mismatch means that the test and
    // the line disagree. It throws because a fatal gtest assertion cannot be used in a function
    // that returns a reference.
    auto *row = dynamic_cast<Row *>(line.get_row());
    if (row == nullptr)
        throw std::logic_error("not a line of that kind");
    return *row;
}

SavedSearchDialogSearchRowText &text_row(Container &line) {
    return row_of<SavedSearchDialogSearchRowText>(line);
}

// Answers the editor from a timer once it runs: act changes it, and gives the
// response that the confirming button or the window's close would give.
void answer_editor(const std::shared_ptr<SavedSearchDialog> &dialog, std::function<int()> act) {
    // The timer takes a plain C callback and one pointer, so the action and the dialog travel in a
    // heap-allocated pair. The pair holds the dialog by raw pointer and act usually captures
    // locals by reference: the caller must keep both alive until the timer has fired, which the
    // tests do by calling show() in the same scope.
    auto *held = new std::function<int()>(std::move(act));
    SavedSearchDialog *raw = dialog.get();
    auto *data = new std::pair<SavedSearchDialog *, std::function<int()> *>(raw, held);
    // This must be armed before show(), because show() returns only once the editor has been
    // answered. The timer then fires from the main loop that runs while the editor is open.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 10,
        [](gpointer p) -> gboolean {
            auto *pair = static_cast<std::pair<SavedSearchDialog *, std::function<int()> *> *>(p);
            Gtk::Dialog *window = pair->first->get_window();
            // Returning TRUE keeps the timer, so it tries again 10 ms later until the window is
            // up. Nothing has been changed at that point, and act still runs just once.
            if (window == nullptr || !window->get_visible())
                return TRUE;
            const int response = (*pair->second)();
            // OK goes through the button's own clicked signal, as a user's press would. Other
            // responses are emitted on the window itself, since a close by the window manager has
            // no button to click.
            if (Gtk::Widget *button = window->get_widget_for_response(response);
                button != nullptr && response == Gtk::RESPONSE_OK)
                gtk_button_clicked(GTK_BUTTON(button->gobj()));
            else
                window->response(response);
            // FALSE removes the timer, and GLib then calls the destroy function below, which frees
            // the pair and the action.
            return FALSE;
        },
        data,
        [](gpointer p) {
            auto *pair = static_cast<std::pair<SavedSearchDialog *, std::function<int()> *> *>(p);
            delete pair->second;
            delete pair;
        });
}

// The dialog selects its name as it opens, and an entry's selection is also the
// display's PRIMARY selection: on a display shared with other tests, one that
// selects text at the same moment takes it, and GTK then drops ours. These cases
// run on a display of their own.
class SavedSearchDialogTest : public searchtest::SavedSearchTest {
protected:
    // A failure to start the display returns from here before the base fixture is set up, and
    // gtest then skips the test body. The display has to come first because the dialogs open on
    // it.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(orvtest::start_private_display());
        SavedSearchTest::SetUp();
    }
};

TEST_F(SavedSearchDialogTest, ANewSearchIsCheckedLineByLineAsTheUserTypes) {
    // The two stored names drive the name checks below: "Saved Search 1" makes the proposed name
    // move on to number 2, and "Beach" is a name already taken.
    make("Saved Search 1");
    make("Beach");
    {
        std::shared_ptr<SavedSearchDialog> dialog = SavedSearchDialog::create();
        ASSERT_NE(dialog->get_window(), nullptr);
        // The name is selected as the dialog opens.
        Gtk::Entry &name = *dialog->get_name_entry();
        EXPECT_EQ(name.get_text(), "Saved Search 2");
        int start = 0, end = 0;
        // The bounds are counted in characters, as is the size of a Glib::ustring: "Saved Search
        // 2" gives 0 to 14.
        EXPECT_TRUE(name.get_selection_bounds(start, end));
        EXPECT_EQ(start, 0);
        EXPECT_EQ(end, static_cast<int>(name.get_text().size()));
        orvtest::pump_pending();
        EXPECT_EQ(active_text(*dialog->get_operator_list()), "any");
        ASSERT_EQ(dialog->get_rows().size(), 1u);
        Container &first = *dialog->get_rows()[0];
        EXPECT_EQ(active_text(first.get_type_list()), "Any text");
        EXPECT_EQ(active_text(text_row(first).get_context_list()), "contains");
        EXPECT_EQ(text_row(first).get_entry().get_text(), "");
        // A search keeps at least one line, so the only line cannot be removed.
        EXPECT_FALSE(first.get_remove_button().get_sensitive());
        EXPECT_EQ(first.get_remove_button().get_label(), " \u2013 ");
        EXPECT_FALSE(ok_sensitive(*dialog));

        // Lines are looked up by index when a step runs and not when the table is built, because
        // the steps add and remove lines and change their rows. An index past the end throws
        // instead of reading beyond the rows.
        auto line = [&](size_t i) -> Container & { return *dialog->get_rows().at(i); };
        auto type_into = [&](size_t i, const std::string &text) {
            // The returned action runs after type_into has returned, so its parameters i and text
            // are copied into it. The objects it captures by reference belong to the test body,
            // which outlives it.
            return [&, i, text] { text_row(line(i)).get_entry().set_text(text); };
        };
        auto context = [&](size_t i, SearchConditionTextContext value) {
            // The enum value is used as the list index, so the entries of the context list must
            // stand in the order of the enum.
            return [&, i, value] { text_row(line(i)).get_context_list().set_active(static_cast<int>(value)); };
        };
        auto choose = [&](size_t i, Type type) { return [&, i, type] { line(i).set_type_combo_box(type); }; };
        auto rename_to = [&](const std::string &text) { return [&, text] { name.set_text(text); }; };
        // This is an action itself, whereas type_into, context, choose, rename_to and press_remove
        // each return one. That is why the table names it without arguments and why removing
        // outside the table needs a second pair of parentheses.
        auto press_add = [&] { click(*dialog->get_add_button()); };
        auto press_remove = [&](size_t i) { return [&, i] { click(line(i).get_remove_button()); }; };

        struct Step {
            const char *what;
            std::function<void()> act;
            bool ok;
        };
        // The steps build on one another in a single dialog, so their order matters. "Contains
        // again" fails because the third step emptied the entry, while "is not set" needs no text.
        // A change of type gives an empty entry, so "sea" is gone once the line becomes a title.
        // Blanks alone do not count as a text or as a name, but " x" does. Names are compared with
        // regard to case: "Beach" is taken and "beach" is free.
        const std::vector<Step> steps = {
            {"only blanks", type_into(0, "   "), false},
            {"a blank, then x", type_into(0, " x"), true},
            {"emptied", type_into(0, ""), false},
            {"is not set, nothing typed", context(0, SearchConditionTextContext::IS_NOT_SET), true},
            {"contains again", context(0, SearchConditionTextContext::CONTAINS), false},
            {"a text", type_into(0, "sea"), true},
            {"a second line", press_add, false},
            {"the second line's text", type_into(1, "sun"), true},
            {"the second line removed", press_remove(1), true},
            {"the first line a title", choose(0, Type::TITLE), false},
            {"the title typed", type_into(0, "Sea"), true},
            {"the filled title line a tag", choose(0, Type::TAG), false},
            {"the tag typed", type_into(0, "Shore"), true},
            {"another search's name", rename_to("Beach"), false},
            {"that name in other case", rename_to("beach"), true},
            {"a blank name", rename_to("  "), false},
            {"an empty name", rename_to(""), false},
            {"a free name", rename_to("Summer"), true},
        };
        for (const Step &step : steps) {
            step.act();
            orvtest::pump_pending();
            // The button and is_valid() are checked separately, so a correct verdict that does not
            // reach the button still fails the step.
            EXPECT_EQ(ok_sensitive(*dialog), step.ok) << step.what;
            EXPECT_EQ(dialog->is_valid(), step.ok) << step.what;
        }

        // Only while there are two lines can either be removed.
        press_add();
        EXPECT_TRUE(line(0).get_remove_button().get_sensitive());
        EXPECT_TRUE(line(1).get_remove_button().get_sensitive());
        // The first line holds the tag "Shore" and the new one is empty. Removing the first moves
        // the empty line to index 0, so its entry is blank and OK is off again although the name
        // "Summer" is still valid.
        press_remove(0)();
        ASSERT_EQ(dialog->get_rows().size(), 1u);
        EXPECT_FALSE(line(0).get_remove_button().get_sensitive());
        EXPECT_EQ(text_row(line(0)).get_entry().get_text(), "");
        EXPECT_FALSE(ok_sensitive(*dialog));
    }
}

// One line is taken through the kinds of row in turn, and its condition is read back after its
// controls have been changed.
TEST_F(SavedSearchDialogTest, TheLinesGiveTheirConditions) {
    {
        std::shared_ptr<SavedSearchDialog> dialog = SavedSearchDialog::create();
        ASSERT_NE(dialog->get_window(), nullptr);
        Container &line = *dialog->get_rows()[0];

        // A text keeps what was typed, lower-cased; an unset text keeps the hidden entry's.
        text_row(line).get_entry().set_text(" X");
        auto text = std::dynamic_pointer_cast<const SearchConditionText>(line.get_search_condition());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->get_text(), " x");
        EXPECT_EQ(text->get_search_type(), Type::ANY_TEXT);
        text_row(line).get_context_list().set_active(static_cast<int>(SearchConditionTextContext::IS_NOT_SET));
        EXPECT_FALSE(text_row(line).get_entry().get_visible());
        text = std::dynamic_pointer_cast<const SearchConditionText>(line.get_search_condition());
        EXPECT_EQ(text->get_context(), SearchConditionTextContext::IS_NOT_SET);
        EXPECT_EQ(text->get_text(), " x");

        // The line now has a row of another kind, so its controls are fetched after the change.
        // The references rating, media and flag are each used only until the next change of type.
        line.set_type_combo_box(Type::RATING);
        auto &rating = row_of<SavedSearchDialogSearchRowRating>(line);
        EXPECT_EQ(active_text(rating.get_rating_list()), "Rejected");
        EXPECT_EQ(active_text(rating.get_context_list()), "and higher");
        auto first = std::dynamic_pointer_cast<const SearchConditionRating>(line.get_search_condition());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->get_rating(), Rating::REJECTED);
        EXPECT_EQ(first->get_context(), SearchConditionRatingContext::AND_HIGHER);
        // Index 1 is "Unrated" in the rating list and "only" in the context list. Both differ from
        // the defaults at index 0, so a condition that ignored the lists would fail.
        rating.get_rating_list().set_active(1);
        rating.get_context_list().set_active(1);
        EXPECT_EQ(active_text(rating.get_rating_list()), "Unrated");
        auto unrated = std::dynamic_pointer_cast<const SearchConditionRating>(line.get_search_condition());
        EXPECT_EQ(unrated->get_rating(), Rating::UNRATED);
        EXPECT_EQ(unrated->get_context(), SearchConditionRatingContext::ONLY);

        line.set_type_combo_box(Type::MEDIA_TYPE);
        auto &media = row_of<SavedSearchDialogSearchRowMediaType>(line);
        EXPECT_EQ(active_text(media.get_context_list()), "is");
        EXPECT_EQ(active_text(media.get_media_list()), "any photo");
        // Index 1 stands for "is not" here, and for raw photos in the list of media.
        media.get_context_list().set_active(1);
        media.get_media_list().set_active(1);
        auto raw = std::dynamic_pointer_cast<const SearchConditionMediaType>(line.get_search_condition());
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(raw->get_context(), SearchConditionMediaTypeContext::IS_NOT);
        EXPECT_EQ(raw->get_media_type(), SearchConditionMediaTypeMediaType::PHOTO_RAW);

        line.set_type_combo_box(Type::FLAG_STATE);
        auto &flag = row_of<SavedSearchDialogSearchRowFlagged>(line);
        EXPECT_EQ(active_text(flag.get_state_list()), "favorite");
        flag.get_state_list().set_active(1);
        auto unflagged = std::dynamic_pointer_cast<const SearchConditionFlagged>(line.get_search_condition());
        ASSERT_NE(unflagged, nullptr);
        EXPECT_EQ(unflagged->get_state(), SearchConditionFlaggedState::UNFLAGGED);
        // The favorite state needs no typing, so the line is complete as soon as it is chosen, and
        // the proposed name is still in place.
        EXPECT_TRUE(ok_sensitive(*dialog));

        // The type list shows the eight types by their display texts.
        std::vector<std::string> types;
        // Each selection also switches the line's row, beginning from the favorite state left
        // above. The expected texts are in alphabetical order, so a new type has to be placed by
        // its display text.
        for (int i = 0; i < 8; ++i) {
            line.get_type_list().set_active(i);
            types.push_back(active_text(line.get_type_list()));
        }
        EXPECT_EQ(types, (std::vector<std::string>{"Any text", "Event name", "Favorite state", "File name",
                                                   "Media type", "Rating", "Tag", "Title"}));
    }
}

TEST_F(SavedSearchDialogTest, ConfirmingStoresTheLinesInOrderAndShowsNothingMore) {
    {
        std::shared_ptr<SavedSearchDialog> dialog = SavedSearchDialog::create();
        ASSERT_NE(dialog->get_window(), nullptr);
        // This runs inside show() below. The rows are fetched again after each added line, and the
        // new line is the last one.
        answer_editor(dialog, [&] {
            dialog->get_name_entry()->set_text("Mixed");
            dialog->get_operator_list()->set_active(static_cast<int>(SearchOperator::NONE));
            text_row(*dialog->get_rows()[0]).get_entry().set_text("Sea");
            click(*dialog->get_add_button());
            dialog->get_rows()[1]->set_type_combo_box(Type::RATING);
            click(*dialog->get_add_button());
            dialog->get_rows()[2]->set_type_combo_box(Type::FLAG_STATE);
            return Gtk::RESPONSE_OK;
        });
        dialog->show();
        // The window is given up once the editor has been answered, so a dialog object serves for
        // one showing only.
        EXPECT_EQ(dialog->get_window(), nullptr);
        std::shared_ptr<SavedSearch> mixed = find("Mixed");
        ASSERT_NE(mixed, nullptr);
        EXPECT_EQ(mixed->get_operator(), SearchOperator::NONE);
        // The conditions are in the order of the lines here because the search has not been read
        // back from the database. After a reload they are grouped by kind, as the editing test
        // shows.
        ASSERT_EQ(mixed->get_conditions().size(), 3u);
        EXPECT_EQ(mixed->get_conditions()[0]->get_search_type(), Type::ANY_TEXT);
        EXPECT_EQ(mixed->get_conditions()[1]->get_search_type(), Type::RATING);
        EXPECT_EQ(mixed->get_conditions()[2]->get_search_type(), Type::FLAG_STATE);
        EXPECT_EQ(query("SELECT text FROM SavedSearchDBTable_Text"), "sea");
        // The rating line was left at its defaults, "Rejected" and "and higher", and a rejected
        // rating is stored as -1.
        EXPECT_EQ(query("SELECT rating || ' ' || context FROM SavedSearchDBTable_Rating"), "-1 AND_HIGHER");
        EXPECT_EQ(query("SELECT flag_state FROM SavedSearchDBTable_Flagged"), "FLAGGED");
        // Storing a new search from the editor leaves nothing to undo.
        EXPECT_FALSE(manager()->can_undo());
    }
}

TEST_F(SavedSearchDialogTest, CancellingOrClosingStoresNothing) {
    auto sea =
        make("Sea", SearchOperator::ALL,
             {SearchConditionText::create(Type::TITLE, std::string("sea"), SearchConditionTextContext::CONTAINS)});
    // An edit that is stored gives the search a new id, so comparing the id as well as the name
    // shows that the row was left alone and not replaced by an equal one.
    const std::string id = std::to_string(sea->get_saved_search_id().id);
    {
        // Cancelling is tried with a new search only, because the editing window has no cancel
        // button.
        struct Case {
            const char *what;
            bool edit;
            int response;
        } cases[] = {
            {"new, cancelled", false, Gtk::RESPONSE_CANCEL},
            {"new, closed by the window manager", false, Gtk::RESPONSE_DELETE_EVENT},
            {"edited, closed by the window manager", true, Gtk::RESPONSE_DELETE_EVENT},
        };
        for (const Case &c : cases) {
            // Each case needs a dialog of its own, since the window is gone once the previous one
            // has been answered.
            auto dialog = c.edit ? SavedSearchDialog::create_edit_existing(sea) : SavedSearchDialog::create();
            ASSERT_NE(dialog->get_window(), nullptr) << c.what;
            answer_editor(dialog, [&] {
                // Name and text are both changed before the refusal, so anything stored by mistake
                // would show up as "Other" or "changed".
                dialog->get_name_entry()->set_text("Other");
                text_row(*dialog->get_rows()[0]).get_entry().set_text("changed");
                return c.response;
            });
            dialog->show();
            EXPECT_EQ(dialog->get_window(), nullptr) << c.what;
            EXPECT_EQ(table->get_count(), 1) << c.what;
            EXPECT_FALSE(table->exists("Other")) << c.what;
            EXPECT_EQ(query("SELECT id || ' ' || name FROM SavedSearchDBTable"), id + " Sea") << c.what;
            EXPECT_EQ(query("SELECT text FROM SavedSearchDBTable_Text"), "sea") << c.what;
        }
    }
}

TEST_F(SavedSearchDialogTest, AnEditShowsTheStoredSearchAndReplacesItEvenUnchanged) {
    // Not the highest id: the replacement's new id cannot be the edited one's.
    make("Edited", SearchOperator::ALL,
         {SearchConditionRating::create(Type::RATING, Rating::UNRATED, SearchConditionRatingContext::ONLY),
          SearchConditionText::create(Type::EVENT_NAME, std::string("Trip"), SearchConditionTextContext::ENDS_WITH),
          SearchConditionFlagged::create(Type::FLAG_STATE, SearchConditionFlaggedState::UNFLAGGED),
          SearchConditionMediaType::create(Type::MEDIA_TYPE, SearchConditionMediaTypeContext::IS_NOT,
                                           SearchConditionMediaTypeMediaType::VIDEO)});
    make("Sun");
    // After a restart the conditions come back grouped by kind.
    DatabaseTable::terminate();
    // The table belongs to the closed database and is fetched again, as is the search itself. The
    // objects made before the restart are not used any further.
    DatabaseTable::init(path_.c_str());
    table = SavedSearchTable::get_instance();
    std::shared_ptr<SavedSearch> edited = find("Edited");
    ASSERT_NE(edited, nullptr);
    const SavedSearchID old_id = edited->get_saved_search_id();
    // The second rename restores the name, so the search is unchanged, but the history now holds
    // two commands that refer to it. The check that the history is emptied would mean nothing
    // without them.
    manager()->execute(RenameSavedSearchCommand::create(edited, "Edited 2"));
    manager()->execute(RenameSavedSearchCommand::create(edited, "Edited"));
    ASSERT_TRUE(manager()->can_undo());

    {
        std::shared_ptr<SavedSearchDialog> dialog = SavedSearchDialog::create_edit_existing(edited);
        ASSERT_NE(dialog->get_window(), nullptr);
        orvtest::pump_pending();
        EXPECT_EQ(dialog->get_name_entry()->get_text(), "Edited");
        EXPECT_EQ(active_text(*dialog->get_operator_list()), "all");
        std::vector<std::string> lines;
        for (const auto &line : dialog->get_rows()) {
            // With four lines, each of them may be removed.
            EXPECT_TRUE(line->get_remove_button().get_sensitive());
            lines.push_back(active_text(line->get_type_list()));
        }
        EXPECT_EQ(lines, (std::vector<std::string>{"Event name", "Media type", "Favorite state", "Rating"}));
        Container &event = *dialog->get_rows()[0];
        EXPECT_EQ(active_text(text_row(event).get_context_list()), "ends with");
        // The text was given as "Trip" and comes back in lower case.
        EXPECT_EQ(text_row(event).get_entry().get_text(), "trip");
        EXPECT_EQ(active_text(row_of<SavedSearchDialogSearchRowMediaType>(*dialog->get_rows()[1]).get_media_list()),
                  "a video");
        EXPECT_EQ(active_text(row_of<SavedSearchDialogSearchRowFlagged>(*dialog->get_rows()[2]).get_state_list()),
                  "not favorite");
        auto &rating = row_of<SavedSearchDialogSearchRowRating>(*dialog->get_rows()[3]);
        EXPECT_EQ(active_text(rating.get_rating_list()), "Unrated");
        EXPECT_EQ(active_text(rating.get_context_list()), "only");

        // One button, the close button, answering as OK.
        Gtk::Widget *close = dialog->get_window()->get_widget_for_response(Gtk::RESPONSE_OK);
        ASSERT_NE(close, nullptr);
        // For a stock button GTK returns the stock id as the label, not the text shown to the
        // user.
        EXPECT_EQ(dynamic_cast<Gtk::Button *>(close)->get_label(), "gtk-close");
        EXPECT_EQ(dialog->get_window()->get_widget_for_response(Gtk::RESPONSE_CANCEL), nullptr);
        EXPECT_TRUE(ok_sensitive(*dialog));
        // "Sun" belongs to the other stored search and is refused. "Edited" is stored too, but it
        // is the name of the search being edited and so remains allowed.
        dialog->get_name_entry()->set_text("Sun");
        EXPECT_FALSE(ok_sensitive(*dialog));
        dialog->get_name_entry()->set_text("Edited");
        EXPECT_TRUE(ok_sensitive(*dialog));

        // Nothing differs from the stored search at this point, yet confirming still replaces it.
        answer_editor(dialog, [] { return Gtk::RESPONSE_OK; });
        dialog->show();
        std::shared_ptr<SavedSearch> replacement = find("Edited");
        ASSERT_NE(replacement, nullptr);
        // The pointers are compared, not the contents. The test still holds the old object, so a
        // new one cannot have been given the same address.
        EXPECT_NE(replacement, edited);
        EXPECT_NE(replacement->get_saved_search_id(), old_id);
        EXPECT_EQ(replacement->get_operator(), SearchOperator::ALL);
        EXPECT_EQ(replacement->get_conditions().size(), 4u);
        // The replacement takes the place of the old search, which leaves it and "Sun".
        EXPECT_EQ(table->get_count(), 2);
        EXPECT_EQ(query("SELECT COUNT(*) FROM SavedSearchDBTable WHERE id=" + std::to_string(old_id.id)), "0");
        EXPECT_EQ(query("SELECT text || ' ' || context FROM SavedSearchDBTable_Text"), "trip ENDS_WITH");
        // The renames held the old search: the history went with it.
        EXPECT_FALSE(manager()->can_undo());
        EXPECT_FALSE(manager()->can_redo());
    }
}

TEST_F(SavedSearchDialogTest, ALayoutThatCannotBeLoadedShowsAndStoresNothing) {
    // A program folder whose layout file lacks one of the editor's objects, and
    // one without a layout file.
    gchar *contents = nullptr;
    ASSERT_TRUE(g_file_get_contents(ORVANTELLO_BUILD_DIR "/ui/orvantello.glade", &contents, nullptr, nullptr));
    std::string layout = contents;
    g_free(contents);
    const size_t at = layout.find("id=\"row_box\"");
    // Without this check a renamed object in the layout would make replace() throw instead of
    // giving a clear failure.
    ASSERT_NE(at, std::string::npos);
    // The text id="row_box" is 12 characters long. Only the id changes, so the file remains
    // well-formed XML and it is the lookup of the object that fails, not the parsing.
    layout.replace(at, 12, "id=\"rows\"");
    const std::string damaged = orvtest::make_temp_dir("damaged");
    g_mkdir_with_parents((damaged + "/ui").c_str(), 0755);
    // The length -1 tells GLib that the text ends at its null character.
    ASSERT_TRUE(g_file_set_contents((damaged + "/ui/orvantello.glade").c_str(), layout.c_str(), -1, nullptr));
    const std::string missing = orvtest::make_temp_dir("missing");
    std::shared_ptr<SavedSearch> kept = make("Kept");

    // The second field is the name expected in the log, quotes included: the missing object for
    // the damaged layout, and "Search criteria" where there is no file at all.
    struct Case {
        std::string folder;
        const char *named;
    } cases[] = {{damaged, "\"row_box\""}, {missing, "\"Search criteria\""}};
    for (const Case &c : cases) {
        {
            // The argument is the path of a program inside the folder, from which the layout's
            // place is worked out. No file called "prog" is created.
            AppDirs::init((c.folder + "/prog").c_str());
            // The capture starts before the dialog is created, because the message comes from
            // create(). A new one for each case keeps the first message from satisfying the second
            // check.
            orvtest::LogCapture log;
            std::shared_ptr<SavedSearchDialog> dialog = SavedSearchDialog::create();
            EXPECT_EQ(dialog->get_window(), nullptr);
            EXPECT_TRUE(
                log.contains(std::string("Unable to load ") + c.named + " from orvantello.glade", G_LOG_LEVEL_CRITICAL))
                << log.dump();
            // No timer is set to answer this, so show() must return at once when there is no
            // window. If it waited for a response, the test would hang.
            dialog->show();
            auto edit = SavedSearchDialog::create_edit_existing(kept);
            EXPECT_EQ(edit->get_window(), nullptr);
            edit->show();
            // The whole application is searched, so a visible message box would fail the check
            // just as the editor would. The caller owns the list but not the windows in it, hence
            // g_list_free alone.
            GList *toplevels = gtk_window_list_toplevels();
            for (GList *l = toplevels; l != nullptr; l = l->next)
                EXPECT_FALSE(GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)));
            g_list_free(toplevels);
            // group_concat joins the names of all rows into one string, so "Kept" alone means that
            // no second search was stored.
            EXPECT_EQ(query("SELECT group_concat(name) FROM SavedSearchDBTable"), "Kept");
        }
    }
}

} // namespace
