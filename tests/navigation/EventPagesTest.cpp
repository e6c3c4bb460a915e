// The page of one event and the page of the media without an event: names that
// follow renames, the key photo, media moving between events, the window's jump
// to a photo's event, and the photo sort the event, tag and album pages share.
#include <gtest/gtest.h>

#include "Album.h"
#include "AppWindow.h"
#include "CommandManager.h"
#include "Commands.h"
#include "Config.h"
#include "NavigationTestSupport.h"
#include "Tag.h"
#include "albums/AlbumPage.h"
#include "albums/AlbumsBranch.h"
#include "core/ViewCollection.h"
#include "events/EventPage.h"
#include "events/EventsBranch.h"
#include "tags/TagPage.h"
#include "tags/TagsBranch.h"

using namespace containertest;
using navtest::NavigationTest;

namespace {

using EventPagesTest = NavigationTest;

// Null comes back both for a null entry and for an entry that is not a page representative, so
// callers assert on the result before they use it. The pointer is only borrowed from the entry,
// and the tests never delete it.
Page *page_of(const SidebarEntryPtr &entry) {
    auto representative = std::dynamic_pointer_cast<SidebarPageRepresentative>(entry);
    return representative ? representative->get_page() : nullptr;
}

// Selection takes two steps: a marker collects views, and select_marked applies them together. The
// old selection is cleared first, so that exactly one item is selected afterwards. The source must
// already have a view on the given page, because the marker is handed what get_view_for_source
// finds there.
void select_only(Page &page, const std::shared_ptr<DataSource> &source) {
    page.get_view()->unselect_all();
    auto marker = page.get_view()->start_marking();
    marker->mark(page.get_view()->get_view_for_source(source));
    page.get_view()->select_marked(marker);
}

} // namespace

// One test carries a single set of media through rename, key photo, command, drop and undo. Each
// step starts from the counts the step before it left, so reordering the steps changes the numbers
// expected further down.
TEST_F(EventPagesTest, EventPagesFollowRenamesKeyPhotosAndMovesAndTheNoEventPageItsMedia) {
    ScopedTimeZone zone("UTC");
    const PhotoRow p1 = stored(local_time(2021, 5, 1, 10));
    // The photo an event is made from counts as its first medium. Together with p2, stored
    // straight into the event, "One" starts with two.
    const EventID one = event_of_photo(p1, "One");
    const PhotoRow p2 = stored(local_time(2021, 5, 1, 11), one);
    const PhotoRow p3 = stored(local_time(2021, 6, 1, 10));
    const EventID two = event_of_photo(p3, "Two");
    const PhotoRow loose_a = stored(local_time(2021, 7, 1, 10));
    const PhotoRow loose_b = stored(local_time(2021, 7, 2, 10));

    with_nav_window([&](LibraryWindow &window) {
        const auto &branch = *window.get_events_branch();
        auto one_entry = branch.get_entry_for_event(event_of(one));
        auto *one_page = dynamic_cast<EventPage *>(page_of(one_entry));
        auto *two_page = dynamic_cast<EventPage *>(page_of(branch.get_entry_for_event(event_of(two))));
        auto *no_event = page_of(branch.get_no_event_entry());
        // All three pointers are dereferenced below, so a failed cast or a missing page has to end
        // the test here.
        ASSERT_TRUE(one_page && two_page && no_event);
        EXPECT_EQ(no_event->get_page_name(), "No Event");
        // One holds p1 and p2, while the no-event page holds loose_a and loose_b. Two holds only
        // p3, which is why it reaches 2 after the first move.
        EXPECT_EQ(one_page->get_view()->get_count(), 2);
        EXPECT_EQ(no_event->get_view()->get_count(), 2);

        event_of(one)->rename(std::string("Uno"));
        EXPECT_EQ(one_page->get_page_name(), "Uno");

        // The key photo is the one selected tile's medium.
        window.switch_to_page(one_page);
        // Work left pending by the page switch runs before the selection is made, so that it
        // cannot disturb the selection afterwards.
        orvtest::pump_pending();
        select_only(*one_page, photo_of(p2));
        // The action's sensitivity may follow the selection with a delay, so it is polled instead
        // of read once. The assertion keeps the test from activating the action before it is
        // ready.
        ASSERT_TRUE(orvtest::pump_until([&] { return one_page->get_action("MakePrimary")->get_sensitive(); }));
        one_page->get_action("MakePrimary")->activate();
        EXPECT_EQ(event_of(one)->get_primary_source(), photo_of(p2));
        // With both photos selected there is no single medium to take as the key photo, so the
        // action must become insensitive again.
        one_page->get_view()->select_all();
        ASSERT_TRUE(orvtest::pump_until([&] { return !one_page->get_action("MakePrimary")->get_sensitive(); }));

        // A medium moving between events leaves one page for the other.
        AppWindow::get_command_manager()->execute(
            SetEventCommand::create({DataView::create(photo_of(p1))}, event_of(two)));
        // p1 was one of two in One and joins p3 in Two, so the counts go from 2 and 1 to 1 and 2.
        EXPECT_EQ(one_page->get_view()->get_count(), 1);
        EXPECT_EQ(two_page->get_view()->get_count(), 2);

        // Into an event: off the no-event page; back out on undo.
        ASSERT_TRUE(branch.get_entry_for_event(event_of(two))->internal_drop_received({photo_of(loose_a)}));
        // loose_a leaves loose_b alone on the no-event page and becomes the third medium of Two,
        // after p3 and p1.
        EXPECT_EQ(no_event->get_view()->get_count(), 1);
        EXPECT_EQ(two_page->get_view()->get_count(), 3);
        ASSERT_TRUE(AppWindow::get_command_manager()->undo());
        EXPECT_EQ(no_event->get_view()->get_count(), 2);
        // One undo takes back the drop alone. Two returns to 2 and not to 1, because the earlier
        // move of p1 is a command of its own and stays in force.
        EXPECT_EQ(two_page->get_view()->get_count(), 2);
        (void)loose_b;
    });
}

TEST_F(EventPagesTest, JumpToEventOpensThePhotosEventAndThePhotoSortIsShared) {
    ScopedTimeZone zone("UTC");
    const PhotoRow p1 = stored(local_time(2021, 5, 1, 10));
    const EventID one = event_of_photo(p1, "One");
    const PhotoRow loose = stored(local_time(2021, 7, 1, 10));

    with_nav_window([&](LibraryWindow &window) {
        Page *library = window.get_library_page();
        window.switch_to_page(library);
        orvtest::pump_pending();
        auto jump = window.get_common_action("CommonJumpToEvent");
        ASSERT_TRUE(jump);
        // A medium without an event goes nowhere.
        select_only(*library, photo_of(loose));
        // The jump is activated here without looking at its sensitivity. What counts is that the
        // current page is still the library afterwards.
        jump->activate();
        EXPECT_EQ(window.get_current_page(), library);
        select_only(*library, photo_of(p1));
        jump->activate();
        auto *shown = dynamic_cast<EventPage *>(window.get_current_page());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->get_event(), event_of(one));
        EXPECT_TRUE(
            window.get_sidebar_tree().is_selected(window.get_events_branch()->get_entry_for_event(event_of(one))));
        // The event page hides the jump: it shows the event already.
        orvtest::pump_pending();
        // Visibility is read only after the pending work has run, since the action may be updated
        // later than the page switch.
        EXPECT_FALSE(jump->get_visible());

        // Sorting one event page sorts the tag and album pages too.
        Tag::for_name("t")->attach(photo_of(p1));
        std::shared_ptr<Album> album = album_global->create_album("A", std::vector<std::string>{source_id(p1)});
        auto *tag_page = dynamic_cast<TagPage *>(
            page_of(window.get_tags_branch()->get_entry_for_tag(tag_global->fetch_by_name("t"))));
        auto *album_page =
            dynamic_cast<AlbumsAlbumPage *>(page_of(window.get_albums_branch()->get_entry_for_album(album)));
        ASSERT_TRUE(tag_page && album_page);
        // The sort is set through the event page only. The loop below then reads it back through
        // three other pages, which shows that they share one stored setting.
        shown->set_config_photos_sort(false, 1);
        for (Page *page :
             std::vector<Page *>{tag_page, album_page, page_of(window.get_events_branch()->get_no_event_entry())}) {
            // Both variables start at the opposite of what is expected, true against false and 0
            // against 1. A getter that left them untouched would therefore fail the checks.
            bool ascending = true;
            int by = 0;
            dynamic_cast<CollectionPage *>(page)->get_config_photos_sort(ascending, by);
            EXPECT_FALSE(ascending) << page->get_page_name();
            EXPECT_EQ(by, 1) << page->get_page_name();
        }
    });
}

TEST_F(EventPagesTest, JumpToEventIsSensitiveForOneItemWithAnEventAndASelectedEventIsShown) {
    ScopedTimeZone zone("UTC");
    const PhotoRow p1 = stored(local_time(2021, 5, 1, 10));
    const EventID one = event_of_photo(p1, "One");
    const PhotoRow p2 = stored(local_time(2021, 5, 1, 11), one);
    const PhotoRow loose = stored(local_time(2021, 7, 1, 10));

    with_nav_window([&](LibraryWindow &window) {
        Page *library = window.get_library_page();
        window.switch_to_page(library);
        orvtest::pump_pending();
        auto jump = window.get_common_action("CommonJumpToEvent");
        ASSERT_TRUE(jump);
        struct Case {
            const char *what;
            std::vector<PhotoRow> selected;
            bool sensitive;
        };
        // The rows tell two conditions apart: a photo without an event fails although it is a
        // single item, and p1 with p2 fails although both are in One. Only exactly one item that
        // has an event passes.
        for (const Case &c : std::vector<Case>{{"nothing", {}, false},
                                               {"a photo without an event", {loose}, false},
                                               {"a photo with an event", {p1}, true},
                                               {"two photos of the event", {p1, p2}, false}}) {
            // Each case clears what the last one selected and uses a fresh marker. For the first
            // case the marker stays empty, so nothing ends up selected.
            library->get_view()->unselect_all();
            auto marker = library->get_view()->start_marking();
            for (const PhotoRow &row : c.selected)
                marker->mark(library->get_view()->get_view_for_source(photo_of(row)));
            library->get_view()->select_marked(marker);
            orvtest::pump_pending();
            EXPECT_EQ(jump->is_sensitive(), c.sensitive) << c.what;
            // On the library page the action stays visible in each case and only its sensitivity
            // changes, unlike on an event page, where it is hidden.
            EXPECT_TRUE(jump->get_visible()) << c.what;
        }

        // Giving the photo an event while it stays selected makes the jump available.
        select_only(*library, photo_of(loose));
        orvtest::pump_pending();
        ASSERT_FALSE(jump->is_sensitive());
        // The event is set on the photo directly, with no command and no new selection. The action
        // must therefore react to the change in the selected item itself.
        photo_of(loose)->set_event(event_of(one));
        orvtest::pump_pending();
        EXPECT_TRUE(jump->is_sensitive());

        // On the events directory page a selected event is sensitive, and the jump
        // shows that event's page.
        Page *events = window.get_events_branch()->get_master_entry()->get_page();
        ASSERT_NE(events, nullptr);
        window.switch_to_page(events);
        orvtest::pump_pending();
        // The selected source is the event itself here, not a medium in it, so the jump has to
        // accept both kinds of item.
        select_only(*events, event_of(one));
        orvtest::pump_pending();
        EXPECT_TRUE(jump->is_sensitive());
        jump->activate();
        auto *shown = dynamic_cast<EventPage *>(window.get_current_page());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->get_event(), event_of(one));
    });
}

TEST_F(EventPagesTest, ARemovedEventsSelectedEntryFallsBackToTheEventsPage) {
    ScopedTimeZone zone("UTC");
    const PhotoRow p1 = stored(local_time(2021, 5, 1, 10));
    const EventID one = event_of_photo(p1, "One");
    const PhotoRow p2 = stored(local_time(2021, 5, 3, 10));
    // A second event with its own photo remains, so the events section is not empty once "One" is
    // gone.
    event_of_photo(p2, "Two");

    with_nav_window([&](LibraryWindow &window) {
        const auto &branch = *window.get_events_branch();
        window.switch_to_event(event_of(one));
        ASSERT_NE(dynamic_cast<EventPage *>(window.get_current_page()), nullptr);
        // Its only medium goes to the trash: the event goes, and with it its selected entry.
        photo_of(p1)->trash();
        // The event's removal may finish after trash() has returned, so the test waits until the
        // id can no longer be fetched. Only then is the current page worth checking.
        ASSERT_TRUE(orvtest::pump_until([&] { return event_global->fetch(one) == nullptr; }));
        EXPECT_EQ(window.get_current_page(), page_of(branch.get_master_entry()))
            << window.get_current_page()->get_page_name();
    });
}
