// The People page in the library window: which persons show and in what order,
// the coalesced reloads, the review row, the header's empty and scan states, the
// drag merge through the page's own drag handlers, and the name filter.
#include <gtest/gtest.h>

#include "PeoplePagesTestSupport.h"
#include "core/ViewCollection.h"
#include "people/PeopleDirectoryPage.h"
#include "people/PersonItem.h"

using namespace peoplepagestest;

namespace {

// Builds persons and faces in the catalogue, opens the page in a library window and compares what
// its view and header show with the stored data. The page reacts to changes partly at once and
// partly through a delayed reload, so the tests pump the main loop where the expected state
// arrives later, and leave it out where the state must hold immediately. Drags, drops and menu
// actions are started by calling the page's handlers directly, with the answers to their dialogs
// prepared beforehand.
class PeopleDirectoryPageTest : public PeoplePagesTest {
protected:
    // Reports a wrong page with EXPECT, since ASSERT cannot be used in a function that returns a
    // value; it then returns null, so callers test the pointer before using it.
    static PeopleDirectoryPage *open_people(LibraryWindow &window) {
        window.switch_to_people();
        orvtest::pump_pending();
        auto *page = dynamic_cast<PeopleDirectoryPage *>(window.get_current_page());
        EXPECT_NE(page, nullptr);
        return page;
    }

    // Ids in view order; items that are not person tiles are skipped.
    static std::vector<int64_t> shown(PeopleDirectoryPage &page) {
        std::vector<int64_t> ids;
        for (int i = 0; i < page.get_view()->get_count(); i++)
            if (auto item = std::dynamic_pointer_cast<PeoplePersonItem>(page.get_view()->get_at(i)))
                ids.push_back(item->get_person()->id);
        return ids;
    }

    // Meaningful only after the view has laid out its tiles, since it reads their allocation.
    static GdkPoint centre_of(const PeoplePersonItem &item) {
        return GdkPoint{item.allocation.x + item.allocation.width / 2, item.allocation.y + item.allocation.height / 2};
    }
};

TEST_F(PeopleDirectoryPageTest, OrderAndWhoIsShown) {
    // Creation order differs from the expected order, so an unsorted view would fail. Amy's single
    // face still goes before the unnamed persons with two, and Bob and Zed tie on two faces and
    // fall back to their names.
    const int64_t unnamed_a = person_with_faces(std::nullopt, 2);
    const int64_t zed = person_with_faces("Zed", 2);
    const int64_t unnamed_b = person_with_faces(std::nullopt, 2);
    const int64_t amy = person_with_faces("Amy", 1);
    const int64_t bob = person_with_faces("Bob", 2);
    person(std::string("Nobody")); // no detection: no tile
    const int64_t hidden = person_with_faces("Hid", 3, true);
    with_people_window([&](LibraryWindow &window) {
        PeopleDirectoryPage *page = open_people(window);
        ASSERT_NE(page, nullptr);
        // Named first; more faces first; then the names; unnamed ones by id.
        EXPECT_EQ(shown(*page), (std::vector<int64_t>{bob, zed, amy, unnamed_a, unnamed_b}));
        EXPECT_FALSE(page->get_empty_box().get_visible());
        // Show Hidden People stores the choice and shows the hidden person.
        auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(page->get_action("ShowHiddenPeople"));
        ASSERT_TRUE(toggle);
        EXPECT_FALSE(toggle->get_active());
        toggle->set_active(true);
        EXPECT_TRUE(Config::get_instance()->get_people_show_hidden());
        // The main loop does not run between the toggle and this check, so the view has to be
        // rebuilt within set_active(). The hidden person comes first because of its three faces,
        // by the same order as the rest.
        EXPECT_EQ(shown(*page), (std::vector<int64_t>{hidden, bob, zed, amy, unnamed_a, unnamed_b}));
        EXPECT_TRUE(page->get_item_for(hidden)->is_hidden());
    });
}

TEST_F(PeopleDirectoryPageTest, ManyChangesGiveOneReload) {
    person_with_faces("Ann");
    with_people_window([&](LibraryWindow &window) {
        PeopleDirectoryPage *page = open_people(window);
        ASSERT_NE(page, nullptr);
        // Opening the page has already loaded it, so only the difference counts.
        const int before = page->get_reload_count();
        for (int i = 0; i < 5; i++)
            PeopleNotifier::get_instance()->signal_changed().emit();
        EXPECT_TRUE(page->is_reload_pending());
        EXPECT_EQ(page->get_reload_count(), before) << "not at once";
        ASSERT_TRUE(orvtest::pump_until([&] { return !page->is_reload_pending(); }));
        // Pumps once more so that a second queued reload would be counted as well.
        orvtest::pump_pending();
        EXPECT_EQ(page->get_reload_count(), before + 1);
    });
}

struct ReviewCase {
    // Also becomes the test's name, so it must be unique and free of spaces and punctuation.
    const char *what;
    int hidden_count, first_count, second_count;
    int expected; // 0: the first visible person, 1: the second
    const char *label;
};

class PeopleReviewRowTest : public PeopleDirectoryPageTest, public ::testing::WithParamInterface<ReviewCase> {};

TEST_P(PeopleReviewRowTest, OffersTheBestVisiblePerson) {
    const ReviewCase &c = GetParam();
    const int64_t hidden = person_with_faces("Hid", 1, true);
    // Made before the second person and so given the smaller id, which the tie case relies on.
    const int64_t first = person_with_faces("Ann");
    const int64_t second = person_with_faces("A & <B>");
    const std::pair<int64_t, int> counts[] = {
        {hidden, c.hidden_count}, {first, c.first_count}, {second, c.second_count}};
    // A count of 0 stores nothing for that person. The score is the same 0.5 throughout, so it
    // cannot decide between persons. In the first case the hidden person has 3 suggestions, Ann 2
    // and the other 1, and Ann is offered.
    for (const auto &[id, count] : counts)
        for (int i = 0; i < count; i++) {
            const int64_t face = detect(face_photo({{0.4, 0.4, 0.1, 0.2}}), {{0.4, 0.4, 0.1, 0.2}}).at(0);
            FaceDetectionTable::get_instance()->set_suggestion(face, id, 0.5);
        }
    with_people_window([&](LibraryWindow &window) {
        orvtest::LogCapture log;
        PeopleDirectoryPage *page = open_people(window);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->get_review_person_id(), c.expected == 0 ? first : second);
        EXPECT_TRUE(page->get_review_row().get_visible());
        EXPECT_EQ(page->get_review_label().get_text(), c.label);
        // Gives the row time to be drawn before the log is searched; the capture started before
        // the page opened, so warnings from building the label are in it too.
        orvtest::pump_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(log.contains("markup"));
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, PeopleReviewRowTest,
                         ::testing::Values(ReviewCase{"HiddenPersonsLargerCountIgnored", 3, 2, 1, 0,
                                                      "2 photos might be Ann"},
                                           ReviewCase{"TieGoesToTheSmallerId", 0, 2, 2, 0, "2 photos might be Ann"},
                                           ReviewCase{"LargerCountWins", 0, 1, 2, 1, "2 photos might be A & <B>"},
                                           ReviewCase{"OneSuggestion", 0, 1, 0, 0, "1 photo might be Ann"}),
                         [](const ::testing::TestParamInfo<ReviewCase> &info) { return std::string(info.param.what); });

TEST_F(PeopleDirectoryPageTest, EmptyStatesAndScanRow) {
    with_people_window([&](LibraryWindow &window) {
        PeopleDirectoryPage *page = open_people(window);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->get_empty_box().get_visible());
        EXPECT_EQ(page->get_empty_label().get_text(), "People will appear here after photos are scanned.");
        EXPECT_FALSE(page->get_scan_row().get_visible());
        EXPECT_FALSE(page->get_review_row().get_visible());
        EXPECT_FALSE(page->get_scan_button().get_sensitive()) << "no analyser offers faces";
        EXPECT_EQ(page->get_view_empty_message(), "");

        // Every person hidden: detections exist, no tile shows.
        person_with_faces("Hid", 1, true);
        // Reloads directly, so the check does not depend on the delayed reload.
        page->reload();
        EXPECT_TRUE(page->get_empty_box().get_visible());
        EXPECT_EQ(page->get_empty_label().get_text(), "Faces are detected. People will appear once they are grouped.");

        struct Case {
            PeopleDirectoryPage::ScanState state;
            const char *label;
            double fraction;
            const char *pause;
        };
        // With 3 of 4 photos done the bar stands at 3 / 4 = 0.75. The row with 0 of 0 must give
        // 0.0 and not the result of a division by zero.
        const Case cases[] = {
            {{true, false, 0, 0}, "Analysing photos: 0 of 0", 0.0, "_Pause"},
            {{true, true, 3, 4}, "Analysing photos: 3 of 4", 0.75, "_Resume"},
        };
        for (const Case &c : cases) {
            page->update_scan_ui(c.state);
            EXPECT_TRUE(page->get_scan_row().get_visible()) << c.label;
            EXPECT_FALSE(page->get_empty_box().get_visible()) << c.label;
            EXPECT_EQ(page->get_progress_label().get_text(), c.label);
            EXPECT_DOUBLE_EQ(page->get_progress_bar().get_fraction(), c.fraction) << c.label;
            EXPECT_EQ(page->get_pause_button().get_label(), c.pause) << c.label;
        }
        // A default state means no scan: the row goes, and the empty box returns because the only
        // person is still hidden.
        page->update_scan_ui(PeopleDirectoryPage::ScanState{});
        EXPECT_FALSE(page->get_scan_row().get_visible());
        EXPECT_TRUE(page->get_empty_box().get_visible());
    });
}

TEST_F(PeopleDirectoryPageTest, DragMerge) {
    const int64_t ann = person_with_faces("Ann");
    const int64_t unnamed = person_with_faces(std::nullopt, 2);
    with_people_window([&](LibraryWindow &window) {
        PeopleDirectoryPage *page = open_people(window);
        ASSERT_NE(page, nullptr);
        // Lets the window lay out its tiles, whose positions the drops below are computed from.
        orvtest::pump_for(std::chrono::milliseconds(100));
        std::shared_ptr<PeoplePersonItem> ann_tile = page->get_item_for(ann);
        std::shared_ptr<PeoplePersonItem> unnamed_tile = page->get_item_for(unnamed);
        ASSERT_TRUE(ann_tile && unnamed_tile);
        librarytest::DialogResponder responder([](const orvtest::SeenDialog &) { return GTK_RESPONSE_YES; });

        // Nothing selected: no drag of a person.
        page->on_drag_begin({});
        EXPECT_EQ(page->get_drag_person_id(), -1);
        // Selects the tile; on_drag_begin() takes the dragged person from the selection.
        page->cursor_to_item(ann_tile);
        page->on_drag_begin({});
        ASSERT_EQ(page->get_drag_person_id(), ann);
        const GdkPoint own = centre_of(*ann_tile);
        // drop_at() must refuse both drops without a question, which the empty responder confirms
        // further down.
        EXPECT_FALSE(page->drop_at(own.x, own.y)) << "dropped on itself";
        EXPECT_FALSE(page->drop_at(own.x, 5000)) << "dropped on empty space";
        EXPECT_TRUE(page->on_drag_motion({}, own.x, own.y, 0)) << "the handler claims the event";
        EXPECT_TRUE(responder.seen().empty());
        EXPECT_TRUE(PersonTable::get_instance()->get_person(unnamed));

        // The named person dragged onto the unnamed one survives.
        const GdkPoint target = centre_of(*unnamed_tile);
        // Ann has one face and is the one being dragged, yet the merge runs from the unnamed
        // target into her: the name decides, not the direction or the number of faces. Her count
        // becomes 1 + 2 = 3.
        EXPECT_TRUE(page->on_drag_drop({}, target.x, target.y, 0));
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_NE(responder.seen()[0].text.find("Merge \"this person\" into \"Ann\"?"), std::string::npos)
            << responder.seen()[0].text;
        EXPECT_FALSE(PersonTable::get_instance()->get_person(unnamed));
        ASSERT_TRUE(PersonTable::get_instance()->get_person(ann));
        EXPECT_EQ(PersonTable::get_instance()->get_person(ann)->face_count, 3);
        page->on_drag_end({});
        EXPECT_EQ(page->get_drag_person_id(), -1);
        ASSERT_TRUE(orvtest::pump_until([&] { return !page->is_reload_pending(); }));
        EXPECT_EQ(shown(*page), (std::vector<int64_t>{ann}));
    });
}

TEST_F(PeopleDirectoryPageTest, FilterMatchesNamesAndAddName) {
    const int64_t ann = person_with_faces("Ann Lee");
    const int64_t unnamed = person_with_faces(std::nullopt);
    with_people_window([&](LibraryWindow &window) {
        PeopleDirectoryPage *page = open_people(window);
        ASSERT_NE(page, nullptr);
        auto filter = std::dynamic_pointer_cast<SearchViewFilter>(page->get_search_view_filter());
        ASSERT_TRUE(filter);
        EXPECT_EQ(filter->get_criteria(), SearchFilterCriteria::TEXT);
        // The references are good while the page keeps these tiles; nothing in the loop below
        // reloads it.
        const auto &ann_tile = *page->get_item_for(ann);
        const auto &unnamed_tile = *page->get_item_for(unnamed);
        struct Case {
            std::optional<std::string> text;
            bool ann, unnamed;
        };
        // Matching ignores case, accepts parts of words and takes the words in any order. An
        // unnamed person is found by "add name", while a named one is not.
        const Case cases[] = {
            {std::nullopt, true, true}, {"ADD", false, true}, {"add name", false, true},
            {"lee ann", true, false},   {"nn", true, false},  {"zed", false, false},
        };
        for (const Case &c : cases) {
            filter->set_search_filter(c.text);
            EXPECT_EQ(filter->predicate(ann_tile), c.ann) << c.text.value_or("(none)");
            EXPECT_EQ(filter->predicate(unnamed_tile), c.unnamed) << c.text.value_or("(none)");
        }
    });
}

TEST_F(PeopleDirectoryPageTest, ActionsFollowTheSelection) {
    const int64_t ann = person_with_faces("Ann", 1, true);
    // Set before the page opens, since otherwise the hidden person would have no tile to select.
    Config::get_instance()->set_people_show_hidden(true);
    with_people_window([&](LibraryWindow &window) {
        PeopleDirectoryPage *page = open_people(window);
        ASSERT_NE(page, nullptr);
        orvtest::pump_pending();
        for (const char *name : {"NamePerson", "MergePerson", "HidePerson", "SetPersonCover", "DeletePerson"})
            EXPECT_FALSE(page->get_action(name)->get_sensitive()) << name;
        page->cursor_to_item(page->get_item_for(ann));
        // The actions may follow the selection only later, from the main loop, hence the wait.
        ASSERT_TRUE(orvtest::pump_until([&] { return page->get_action("NamePerson")->get_sensitive(); }));
        for (const char *name : {"NamePerson", "MergePerson", "HidePerson", "SetPersonCover", "DeletePerson"})
            EXPECT_TRUE(page->get_action(name)->get_sensitive()) << name;
        EXPECT_EQ(page->get_action("HidePerson")->property_label().get_value(), "Unhide Person");
        // Unhide runs as a command; rename through the name dialog too.
        page->on_hide_person();
        EXPECT_FALSE(PersonTable::get_instance()->get_person(ann)->hidden);
        answer_text_entry(std::string("  Bea "));
        page->on_name_person();
        EXPECT_EQ(PersonTable::get_instance()->get_person(ann)->name, std::optional<std::string>("Bea"));
        // One step for the unhide and one for the rename.
        EXPECT_EQ(undo_all(), 2);
    });
}

} // namespace
