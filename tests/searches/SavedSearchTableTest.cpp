// The registry of saved searches over a real catalogue, its sidebar branch and the
// page of one search, with their commands run on the main window's manager.
#include "commands/CommandTestSupport.h"
#include "db/CatalogueTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MediaDataRepresentation.h"
#include "Page.h"
#include "core/ViewCollection.h"
#include "db/SavedSearchDBTable.h"
#include "searches/SavedSearch.h"
#include "searches/SavedSearchDialog.h"
#include "searches/SavedSearchPage.h"
#include "searches/SavedSearchTestSupport.h"
#include "searches/SearchesBranch.h"
#include "support/TestSupport.h"

namespace {

using Type = SearchConditionSearchType;

using searchtest::list_of;

// What the registry announced, as "added NAME" and "removed NAME" of one object.
class Announcements {
public:
    // The handlers capture this, so a recorder must stay at the address where it was built until
    // the destructor runs. Names are read when a signal fires, not afterwards, which is how a
    // rename can show up under its old name and then its new one.
    explicit Announcements(SavedSearchTable *table) {
        added_ = table->signal_search_added().connect([this](const std::shared_ptr<SavedSearch> &s) {
            seen.push_back("added " + s->get_name());
            // A bare pointer kept to compare identity; it does not keep the search alive.
            objects.push_back(s.get());
        });
        removed_ = table->signal_search_removed().connect([this](const std::shared_ptr<SavedSearch> &s) {
            seen.push_back("removed " + s->get_name());
            objects.push_back(s.get());
        });
    }
    // A sigc::connection does not disconnect when it is destroyed, and the registry outlives the
    // recorder. Without these calls a later announcement would write into vectors that no longer
    // exist.
    ~Announcements() {
        added_.disconnect();
        removed_.disconnect();
    }
    std::vector<std::string> seen;
    std::vector<const SavedSearch *> objects;

private:
    sigc::connection added_, removed_;
};

class SavedSearchTableTest : public searchtest::SavedSearchTest {
protected:
    static std::vector<std::string> names_in(const SearchesBranch &branch) {
        std::vector<std::string> names;
        // The branch may give no child list at all, in which case the result is an empty vector.
        if (auto children = branch.get_children(branch.get_root())) {
            for (const auto &entry : *children)
                names.push_back(entry->get_sidebar_name());
        }
        return names;
    }
};

TEST_F(SavedSearchTableTest, UniqueNamesFillTheGaps) {
    EXPECT_EQ(table->generate_unique_name(), "Saved Search 1");
    make("Saved Search 1");
    make("Saved Search 3");
    // The lowest free number wins, not one past the highest: with 1 and 3 taken the answer is 2,
    // and once 2 is taken as well it is 4.
    EXPECT_EQ(table->generate_unique_name(), "Saved Search 2");
    make("Saved Search 2");
    EXPECT_EQ(table->generate_unique_name(), "Saved Search 4");
}

TEST_F(SavedSearchTableTest, RenamesAnnounceTheSameObjectAndRefuseTakenOrBlankNames) {
    auto sea = make("Sea");
    make("Sun");
    Announcements heard(table);
    // The search's own current name counts as taken, just like another search's name; the empty
    // string is the blank case. A refusal returns false, keeps the name and announces nothing.
    for (const std::string refused : {"Sea", "Sun", ""}) {
        EXPECT_FALSE(sea->rename(refused)) << refused;
        EXPECT_EQ(sea->get_name(), "Sea");
    }
    EXPECT_TRUE(heard.seen.empty());

    EXPECT_TRUE(sea->rename("Shore"));
    // The removal is announced while the object still has its old name and the addition once it
    // has the new one, so a listener that files searches by name can drop the old key first.
    EXPECT_EQ(heard.seen, (std::vector<std::string>{"removed Sea", "added Shore"}));
    // Both announcements carry the same object, so anyone who holds the search keeps a valid
    // pointer across a rename.
    EXPECT_EQ(heard.objects, (std::vector<const SavedSearch *>{sea.get(), sea.get()}));
    // Looking the row up by id shows that the new name reached the catalogue and that a rename
    // keeps the id.
    EXPECT_EQ(query("SELECT name FROM SavedSearchDBTable WHERE id=" + std::to_string(sea->get_saved_search_id().id)),
              "Shore");
    EXPECT_FALSE(table->exists("Sea"));
}

TEST_F(SavedSearchTableTest, StoredSearchesComeBackWithTheCatalogue) {
    // The rating condition is passed first on purpose: when the list is read back with the text
    // condition first, the order comes from the kind and not from the order of creation.
    make("Mixed", SearchOperator::NONE,
         {SearchConditionRating::create(Type::RATING, Rating::FIVE, SearchConditionRatingContext::ONLY),
          SearchConditionText::create(Type::TITLE, std::string("Sea"), SearchConditionTextContext::CONTAINS)});
    make("Empty", SearchOperator::ALL);
    // Closing and reopening the same file forces the next get_instance to build the searches from
    // their rows. The fixture's table pointer dates from before the restart, so it has to be
    // fetched again before it is used.
    DatabaseTable::terminate();
    DatabaseTable::init(path_.c_str());

    table = SavedSearchTable::get_instance();
    // "Empty" counts too: a search without conditions is stored and loaded like the others.
    ASSERT_EQ(table->get_count(), 2);
    std::shared_ptr<SavedSearch> mixed;
    for (const auto &search : table->get_all())
        if (search->get_name() == "Mixed")
            mixed = search;
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(mixed->get_operator(), SearchOperator::NONE);
    ASSERT_EQ(mixed->get_conditions().size(), 2u);
    // Read back grouped by kind: the text condition first.
    EXPECT_EQ(mixed->get_conditions()[0]->get_search_type(), Type::TITLE);
    EXPECT_EQ(mixed->get_conditions()[1]->get_search_type(), Type::RATING);
    // The number is padded to sixteen places, fifteen zeros and a 1 here, because "Mixed" was the
    // first row stored in this catalogue.
    EXPECT_EQ(mixed->get_source_id(), "saved_search-" + std::string(15, '0') + "1");
}

TEST_F(SavedSearchTableTest, DamagedStoredTextsEndTheProgramOnLoading) {
    // In this style the child process runs the test again from its beginning, so the statements
    // above the EXPECT_DEATH are executed in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    make("Broken", SearchOperator::ANY);
    // The stored form is "ANY" in capitals and the comparison is exact, so lower case is enough to
    // make the row unreadable.
    exec("UPDATE SavedSearchDBTable SET operator='any'");
    DatabaseTable::terminate();
    DatabaseTable::init(path_.c_str());
    // Reopening the database above succeeds; the operator text is parsed only when the registry is
    // first asked for.
    EXPECT_DEATH(SavedSearchTable::get_instance(), "unrecognized search operator name: any");
}

TEST_F(SavedSearchTableTest, CatalogueFailuresEndTheProgramWithNothingHalfStored) {
    // The child answers its dialog on the display this process opened: a fork with
    // the display open spoils the connection for the tests after this one.
    ORVTEST_RUN_ALONE();
    // A complete search with one flag row, stored before the trigger exists, gives the counts at
    // the end their baseline of 1.
    make("Kept", SearchOperator::ALL,
         {SearchConditionFlagged::create(Type::FLAG_STATE, SearchConditionFlaggedState::FLAGGED)});
    // Just the rating rows are refused. The main row and the flag row of "Two" are allowed, so the
    // failure strikes a search that is partly written.
    exec("CREATE TRIGGER refuse_rating BEFORE INSERT ON SavedSearchDBTable_Rating BEGIN SELECT RAISE(ABORT, "
         "'refused by the test'); END");
    orvtest::SeenDialog seen;
    const orvtest::ChildResult child = dbtest::run_until_panic([&] {
        int answered = 0;
        // The answer is arranged before the write, since the fatal error puts up a dialog that
        // would otherwise leave the child waiting.
        orvtest::answer_next_dialog(Gtk::RESPONSE_OK, &seen, &answered);
        make("Two", SearchOperator::ALL,
             {SearchConditionFlagged::create(Type::FLAG_STATE, SearchConditionFlaggedState::FLAGGED),
              SearchConditionRating::create(Type::RATING, Rating::ONE, SearchConditionRatingContext::ONLY)});
    });
    EXPECT_EQ(child.status, 1) << child.output;
    EXPECT_NE(child.output.find("A fatal error occurred when accessing Orvantello's library.  Orvantello cannot "
                                "continue."),
              std::string::npos)
        << child.output;
    EXPECT_NE(child.output.find("refused by the test"), std::string::npos) << child.output;
    // The child's failed write was never committed.
    dbtest::SecondConnection reader(path_);
    // A partly stored "Two" would make this count 2, or the flag count below 2. A separate
    // connection sees committed rows only.
    EXPECT_EQ(reader.query("SELECT COUNT(*) FROM SavedSearchDBTable"), "1");
    EXPECT_EQ(reader.query("SELECT COUNT(*) FROM SavedSearchDBTable_Flagged"), "1");
}

TEST_F(SavedSearchTableTest, TheBranchFollowsTheRegistryInNameOrder) {
    std::shared_ptr<SearchesBranch> branch = SearchesBranch::create();
    // With no searches registered the branch stays hidden; the first one added makes it appear.
    EXPECT_FALSE(branch->get_show_branch());
    EXPECT_TRUE(branch->is_auto_open_on_new_child());
    EXPECT_TRUE(branch->is_startup_expand_to_first_child());
    EXPECT_EQ(branch->get_root()->get_sidebar_name(), "Saved Searches");

    auto beach = make("beach");
    EXPECT_TRUE(branch->get_show_branch());
    make("Alps");
    make("alps 2");
    // The searches were created as beach, Alps, alps 2, so this order comes from the names and not
    // from creation.
    EXPECT_EQ(names_in(*branch), (std::vector<std::string>{"Alps", "alps 2", "beach"}));

    // A rename gives the search a new entry in its new place.
    auto old_entry = branch->get_entry_for_saved_search(beach);
    ASSERT_NE(old_entry, nullptr);
    manager()->execute(RenameSavedSearchCommand::create(beach, "Alpine"));
    EXPECT_EQ(names_in(*branch), (std::vector<std::string>{"Alpine", "Alps", "alps 2"}));
    // The branch hears a rename as a removal followed by an addition, so an entry fetched earlier
    // must be looked up again afterwards.
    EXPECT_NE(branch->get_entry_for_saved_search(beach), old_entry);

    // Deleted and undone: back in its sorted place under a new id.
    const SavedSearchID id = beach->get_saved_search_id();
    manager()->execute(DeleteSavedSearchCommand::create(beach));
    EXPECT_EQ(names_in(*branch), (std::vector<std::string>{"Alps", "alps 2"}));
    EXPECT_EQ(branch->get_entry_for_saved_search(beach), nullptr);
    ASSERT_TRUE(manager()->undo());
    EXPECT_EQ(names_in(*branch), (std::vector<std::string>{"Alpine", "Alps", "alps 2"}));
    EXPECT_NE(beach->get_saved_search_id(), id);

    // A branch made later starts with every registered search.
    EXPECT_EQ(names_in(*SearchesBranch::create()), (std::vector<std::string>{"Alpine", "Alps", "alps 2"}));
}

TEST_F(SavedSearchTableTest, SidebarRenamesIgnoreBlankNamesAndRefuseTakenOnes) {
    std::shared_ptr<SearchesBranch> branch = SearchesBranch::create();
    auto sea = make("Sea");
    make("Sun");
    auto entry = branch->get_entry_for_saved_search(sea);
    ASSERT_NE(entry, nullptr);
    // White space alone counts as blank, tabs and newlines included. No command is executed, so
    // there is nothing to undo.
    for (const std::string blank : {"", "   ", " \t\n"}) {
        entry->rename(blank);
        EXPECT_FALSE(manager()->can_undo()) << "'" << blank << "'";
    }
    // Entering the present name again is no change and leaves no undo step either.
    entry->rename("Sea");
    EXPECT_FALSE(manager()->can_undo());
    {
        orvtest::SeenDialog seen;
        int answered = 0;
        // Set up ahead of the rename, which shows its refusal in a dialog that needs an answer.
        orvtest::answer_next_dialog(Gtk::RESPONSE_OK, &seen, &answered);
        entry->rename("Sun");
        orvtest::pump_for(std::chrono::milliseconds(50));
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(seen.text, "Orvantello\nUnable to rename search to \"Sun\" because the search already exists.");
        EXPECT_FALSE(manager()->can_undo());
    }
    entry->rename("Shore");
    EXPECT_TRUE(manager()->can_undo());
    EXPECT_EQ(sea->get_name(), "Shore");
}

TEST_F(SavedSearchTableTest, AnEditedSearchIsReplacedAndTheOldOneDestroyed) {
    std::shared_ptr<SearchesBranch> branch = SearchesBranch::create();
    auto sea =
        make("Sea", SearchOperator::ALL,
             {SearchConditionText::create(Type::TITLE, std::string("sea"), SearchConditionTextContext::CONTAINS)});
    make("Sun");
    // Puts a command that refers to this search on the undo stack, so that the checks below can
    // show the replacement clearing it.
    manager()->execute(RenameSavedSearchCommand::create(sea, "Shore"));
    ASSERT_TRUE(manager()->can_undo());
    const SavedSearchID old_id = sea->get_saved_search_id();

    // Confirmed unchanged under its own name: still a new search.
    SavedSearchDialog::create_edit_existing(sea)->confirm("Shore", SearchOperator::ALL, list_of({}));
    // Replacing a search cannot be undone, and it also drops the earlier rename, whose command
    // would act on a search that has been destroyed.
    EXPECT_FALSE(manager()->can_undo());
    EXPECT_FALSE(manager()->can_redo());
    EXPECT_FALSE(manager()->undo());
    EXPECT_EQ(table->get_count(), 2);
    EXPECT_EQ(names_in(*branch), (std::vector<std::string>{"Shore", "Sun"}));
    EXPECT_EQ(branch->get_entry_for_saved_search(sea), nullptr);
    EXPECT_EQ(query("SELECT COUNT(*) FROM SavedSearchDBTable WHERE id=" + std::to_string(old_id.id)), "0");
    // The replacement was confirmed with an empty condition list, so a row found here could only
    // be left over from the old search.
    EXPECT_EQ(query("SELECT COUNT(*) FROM SavedSearchDBTable_Text"), "0");
    EXPECT_EQ(query("SELECT COUNT(*) FROM SavedSearchDBTable WHERE name='Shore'"), "1");

    // Another search's name is refused with the message, storing nothing.
    {
        orvtest::SeenDialog seen;
        int answered = 0;
        orvtest::answer_next_dialog(Gtk::RESPONSE_OK, &seen, &answered);
        SavedSearchDialog::create()->confirm("Sun", SearchOperator::ANY, list_of({}));
        orvtest::pump_for(std::chrono::milliseconds(50));
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(seen.text, "Orvantello\nUnable to rename search to \"Sun\" because the search already exists.");
        EXPECT_EQ(query("SELECT COUNT(*) FROM SavedSearchDBTable"), "2");
    }
}

TEST_F(SavedSearchTableTest, AFailedReplacementKeepsTheEditedSearchWhole) {
    // The child answers its dialog on the display this process opened (see above).
    ORVTEST_RUN_ALONE();
    auto sea = make("Sea", SearchOperator::ALL,
                    {SearchConditionFlagged::create(Type::FLAG_STATE, SearchConditionFlaggedState::FLAGGED)});
    // Created after "Sea" is stored, so the only insert it refuses is that of the replacement.
    exec("CREATE TRIGGER refuse_new BEFORE INSERT ON SavedSearchDBTable BEGIN SELECT RAISE(ABORT, 'refused by the "
         "test'); END");
    orvtest::SeenDialog seen;
    const orvtest::ChildResult child = dbtest::run_until_panic([&] {
        int answered = 0;
        orvtest::answer_next_dialog(Gtk::RESPONSE_OK, &seen, &answered);
        SavedSearchDialog::create_edit_existing(sea)->confirm("Sea", SearchOperator::ANY, list_of({}));
    });
    EXPECT_EQ(child.status, 1) << child.output;
    EXPECT_NE(child.output.find("refused by the test"), std::string::npos) << child.output;
    dbtest::SecondConnection reader(path_);
    // The dialog asked for ANY, so reading ALL proves that this is the old row. The replacement
    // must not commit the removal of the old search before the new one is stored.
    EXPECT_EQ(reader.query("SELECT operator FROM SavedSearchDBTable WHERE name='Sea'"), "ALL");
    EXPECT_EQ(reader.query("SELECT COUNT(*) FROM SavedSearchDBTable_Flagged"), "1");
}

TEST_F(SavedSearchTableTest, APageFollowsTheTitlesOfPhotosAndVideos) {
    PhotoRow photo_row = stored(1300000000);
    VideoRow video_row = stored_video(1300000100);
    PhotoRow other_row = stored(1300000200);
    // SetUp started the library before these rows existed. Starting it again turns them into photo
    // and video objects, and the registry pointer is then fetched afresh.
    start();
    table = SavedSearchTable::get_instance();
    auto sea =
        make("title contains sea", SearchOperator::ALL,
             {SearchConditionText::create(Type::TITLE, std::string("sea"), SearchConditionTextContext::CONTAINS)});
    std::unique_ptr<SavedSearchPage> page(Page::create<SavedSearchPage>(sea));
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->get_page_context_menu(), nullptr);
    EXPECT_EQ(page->get_view()->get_count(), 0);

    auto photo = photo_of(photo_row);
    auto video = video_of(video_row);
    // The needle "sea" matches anywhere in the title and without regard to case, so both of these
    // enter the open page while "Hills" stays out.
    photo->set_title(std::string("By the Sea"));
    video->set_title(std::string("SEASIDE"));
    photo_of(other_row)->set_title(std::string("Hills"));
    EXPECT_EQ(page->get_view()->get_count(), 2);
    EXPECT_TRUE(page->get_view()->has_view_for_source(photo));
    EXPECT_TRUE(page->get_view()->has_view_for_source(video));

    // Two ways to leave the page: a title that is removed and a title that no longer matches.
    photo->set_title(std::nullopt);
    video->set_title(std::string("Harbour"));
    EXPECT_EQ(page->get_view()->get_count(), 0);
    // The page is taken down before the unique_ptr frees it at the end of the test.
    page->destroy_page();
}

} // namespace
