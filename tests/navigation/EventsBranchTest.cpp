// The events section: filing by local year and month, the Undated folder and No
// Event, the sort setting, moves and prunes on date changes, renames, drops and
// the file-date setting.
#include <gtest/gtest.h>

#include "AppWindow.h"
#include "CommandManager.h"
#include "Config.h"
#include "NavigationTestSupport.h"
#include "events/EventsBranch.h"

using namespace containertest;
using navtest::NavigationTest;

namespace {

using EventsBranchTest = NavigationTest;

// The events of an entry's children, in order.
std::vector<EventID> child_events(const SidebarBranch &branch, const SidebarEntryPtr &parent) {
    // The list stays empty when the parent has no children. Children that are not events, such as
    // year and month folders, are skipped, so only events directly under the parent are returned.
    std::vector<EventID> ids;
    if (auto children = branch.get_children(parent))
        for (const SidebarEntryPtr &child : *children)
            if (auto *entry = dynamic_cast<EventsEventEntry *>(child.get()))
                ids.push_back(entry->get_event()->get_event_id());
    return ids;
}

// Compares the name shown in the sidebar and looks at direct children only. Deeper folders are
// reached by nesting calls, for example first "2021" under the root and then "January" under that.
SidebarEntryPtr child_named(const SidebarBranch &branch, const SidebarEntryPtr &parent, const std::string &name) {
    return branch.find_first_child(parent,
                                   [&](const SidebarEntryPtr &entry) { return entry->get_sidebar_name() == name; });
}

} // namespace

// Eve at 22:00 on 31 December and Day at 10:00 the next morning are only twelve hours apart, yet
// they must land in different years and months. The zone is set first, so that the times are built
// and filed under the same one.
TEST_F(EventsBranchTest, YearsMonthsUndatedAndNoEventFollowTheSortSetting) {
    ScopedTimeZone zone("UTC");
    const PhotoRow eve = stored(local_time(2020, 12, 31, 22));
    event_of_photo(eve, "Eve");
    const PhotoRow day = stored(local_time(2021, 1, 1, 10));
    const EventID first = event_of_photo(day, "Day");
    // The same start time as "Day", a higher id.
    const PhotoRow twin = stored(local_time(2021, 1, 1, 10));
    // Equal start times leave the id to decide: the higher id comes first when descending and last
    // when ascending.
    const EventID second = event_of_photo(twin, "Twin");
    // Two undated events with one name.
    const PhotoRow undated_a = stored(0);
    // The two Holiday events have neither a date nor a different name to order them, so again only
    // the id decides: b before a when descending, a before b when ascending.
    const EventID holiday_a = event_of_photo(undated_a, "Holiday");
    const PhotoRow undated_b = stored(0);
    const EventID holiday_b = event_of_photo(undated_b, "Holiday");
    // This photo is what makes the No Event entry appear. The test on date changes stores no such
    // photo, and its section has no such entry.
    stored(local_time(2021, 3, 1, 10)); // in no event

    with_nav_window([&](LibraryWindow &window) {
        const auto &branch = *window.get_events_branch();
        EXPECT_TRUE(window.get_sidebar_tree().has_branch(window.get_events_branch()));
        const SidebarEntryPtr root = branch.get_root();
        EXPECT_EQ(root->get_sidebar_name(), "Events");
        // Newest first by default; Undated after the years, No Event last.
        EXPECT_EQ(child_names(branch, root), (std::vector<std::string>{"2021", "2020", "Undated", "No Event"}));
        const SidebarEntryPtr january = child_named(branch, child_named(branch, root, "2021"), "January");
        ASSERT_NE(january, nullptr);
        EXPECT_EQ(child_events(branch, january), (std::vector<EventID>{second, first}));
        EXPECT_EQ(child_names(branch, child_named(branch, root, "2020")), (std::vector<std::string>{"December"}));
        EXPECT_EQ(child_events(branch, branch.get_undated_entry()), (std::vector<EventID>{holiday_b, holiday_a}));

        // Ascending reverses every level and moves Undated first; No Event stays last.
        Config::get_instance()->set_events_sort_ascending(true);
        // Writing the setting directly reorders the section but leaves the window's radio group at
        // 1, the descending choice. The setting drives the section, and the radio group only
        // writes to it.
        EXPECT_EQ(window.get_events_sort(), 1) << "the radio group is the window's to follow";
        EXPECT_EQ(child_names(branch, root), (std::vector<std::string>{"Undated", "2020", "2021", "No Event"}));
        // The January entry fetched before the change is used again, so sorting must reorder the
        // existing entries and not replace them.
        EXPECT_EQ(child_events(branch, january), (std::vector<EventID>{first, second}));
        EXPECT_EQ(child_events(branch, branch.get_undated_entry()), (std::vector<EventID>{holiday_a, holiday_b}));
        // The tree shows the same rows.
        EXPECT_TRUE(window.get_sidebar_tree().has_wrapper(branch.get_undated_entry()));

        // The window's radio group stores each choice, and the section follows.
        auto ascending = window.get_common_action("CommonSortEventsAscending");
        auto descending = window.get_common_action("CommonSortEventsDescending");
        ASSERT_TRUE(ascending && descending);
        // The setting is already ascending at this point, but the radio group still stands at 1.
        // Activating the choice brings it to 0, and the two agree again.
        ascending->activate();
        EXPECT_EQ(window.get_events_sort(), 0);
        EXPECT_TRUE(Config::get_instance()->get_events_sort_ascending());
        descending->activate();
        EXPECT_FALSE(Config::get_instance()->get_events_sort_ascending());
        EXPECT_EQ(window.get_events_sort(), 1);
        EXPECT_EQ(child_names(branch, root), (std::vector<std::string>{"2021", "2020", "Undated", "No Event"}));
    });
}

// An event takes its place from the date of its photo, and each event here has exactly one.
// Changing that photo's exposure time is therefore enough to move the event between folders.
TEST_F(EventsBranchTest, DateChangesMoveEntriesPruneFoldersAndRenamesKeepDatedPlaces) {
    ScopedTimeZone zone("UTC");
    const PhotoRow lone = stored(local_time(2019, 3, 5, 10));
    const EventID lone_event = event_of_photo(lone, "Lone");
    const PhotoRow may = stored(local_time(2020, 5, 1, 10));
    const EventID may_event = event_of_photo(may, "May");
    const PhotoRow may_late = stored(local_time(2020, 5, 20, 10));
    const EventID may_late_event = event_of_photo(may_late, "Late May");
    const PhotoRow june = stored(local_time(2020, 6, 1, 10));
    const EventID june_event = event_of_photo(june, "June");
    const PhotoRow beta = stored(0);
    event_of_photo(beta, "Beta");

    with_nav_window([&](LibraryWindow &window) {
        const auto &branch = *window.get_events_branch();
        const SidebarEntryPtr root = branch.get_root();
        // Every photo has an event, so there is no No Event entry and Undated comes last.
        ASSERT_EQ(child_names(branch, root), (std::vector<std::string>{"2020", "2019", "Undated"}));

        // The only event of 2019 moves into May 2020: March and 2019 go.
        photo_of(lone)->set_exposure_time(local_time(2020, 5, 10, 10));
        EXPECT_EQ(child_names(branch, root), (std::vector<std::string>{"2020", "Undated"}));
        const SidebarEntryPtr may_folder = child_named(branch, child_named(branch, root, "2020"), "May");
        // Newest first within the month: 20 May, then Lone at its new date of 10 May, then 1 May.
        EXPECT_EQ(child_events(branch, may_folder), (std::vector<EventID>{may_late_event, lone_event, may_event}));

        // June's event loses its date: June goes, the event joins Undated by name.
        photo_of(june)->set_exposure_time(0);
        EXPECT_EQ(child_names(branch, child_named(branch, root, "2020")), (std::vector<std::string>{"May"}));
        // Undated events are ordered by name in the same direction as the rest. In descending
        // order June comes before Beta, and below Alpha falls behind Beta while Zulu moves ahead
        // of it.
        EXPECT_EQ(child_names(branch, branch.get_undated_entry()), (std::vector<std::string>{"June", "Beta"}));

        // A renamed undated event takes its new place at once.
        event_of(june_event)->rename(std::string("Alpha"));
        EXPECT_EQ(child_names(branch, branch.get_undated_entry()), (std::vector<std::string>{"Beta", "Alpha"}));
        event_of(june_event)->rename(std::string("Zulu"));
        EXPECT_EQ(child_names(branch, branch.get_undated_entry()), (std::vector<std::string>{"Zulu", "Beta"}));

        // A dated event keeps its place under a new name; its row shows the name.
        std::string shown;
        auto entry = branch.get_entry_for_event(event_of(may_event));
        // The listener is attached before the rename and disconnected right after it, so the text
        // it catches comes from this rename alone.
        sigc::connection named =
            entry->signal_sidebar_name_changed().connect([&](const std::string &name) { shown = name; });
        event_of(may_event)->rename(std::string("Aardvark"));
        named.disconnect();
        EXPECT_EQ(shown, "Aardvark");
        // By name, descending order would give Lone, Late May, Aardvark. The expected order is the
        // one by date, 20, 10 and 1 May, which shows that the name plays no part for dated events.
        EXPECT_EQ(child_names(branch, may_folder), (std::vector<std::string>{"Late May", "Lone", "Aardvark"}));

        // Removing the last dated event of a year prunes the year.
        window.get_sidebar_tree().place_cursor(root, true);
        // The three photos lose their dates one after the other, so May and 2020 must last until
        // the third event leaves them.
        for (const PhotoRow &row : {lone, may, may_late})
            photo_of(row)->set_exposure_time(0);
        EXPECT_EQ(child_names(branch, root), (std::vector<std::string>{"Undated"}));
        // The five are Beta, the former June, Lone, the former May and Late May. Moving to Undated
        // must neither lose nor double an entry.
        EXPECT_EQ(branch.get_child_count(branch.get_undated_entry()), 5);
    });
}

TEST_F(EventsBranchTest, DropsOnAnEventAreOneUndoableMoveAndFoldersTakeNone) {
    ScopedTimeZone zone("UTC");
    const PhotoRow one = stored(local_time(2021, 5, 1, 10));
    const EventID one_event = event_of_photo(one, "One");
    const PhotoRow two = stored(local_time(2021, 5, 2, 10));
    event_of_photo(two, "Two");
    const PhotoRow loose = stored(local_time(2021, 5, 3, 10));

    with_nav_window([&](LibraryWindow &window) {
        const auto &branch = *window.get_events_branch();
        const SidebarEntryPtr root = branch.get_root();
        // The loose photo keeps the No Event entry present at first, so its disappearance after
        // the drop is a real change.
        ASSERT_TRUE(branch.has_entry(branch.get_no_event_entry()));
        const SidebarEntryPtr year = child_named(branch, root, "2021");
        // An entry accepts drops by implementing the drop target interface. The cast giving null
        // shows that the root, the year, the month and No Event do not offer it at all.
        for (const SidebarEntryPtr &entry :
             {root, year, child_named(branch, year, "May"), SidebarEntryPtr(branch.get_no_event_entry())})
            EXPECT_EQ(dynamic_cast<SidebarInternalDropTargetEntry *>(entry.get()), nullptr)
                << entry->get_sidebar_name();

        auto target = branch.get_entry_for_event(event_of(one_event));
        // The two photos come from different places, one from the event Two and one from no event,
        // but are dropped together. The single undo below must put each back where it came from.
        ASSERT_TRUE(target->internal_drop_received({photo_of(two), photo_of(loose)}));
        EXPECT_EQ(photo_of(two)->get_event_id().id, one_event.id);
        EXPECT_EQ(photo_of(loose)->get_event_id().id, one_event.id);
        // The stored row is checked besides the photo object, so the move must have been saved and
        // not only made in memory.
        EXPECT_EQ(stored_event_of(loose), one_event.id);
        // The last medium without an event joined one: No Event goes; Two emptied.
        EXPECT_FALSE(branch.has_entry(branch.get_no_event_entry()));

        ASSERT_TRUE(AppWindow::get_command_manager()->undo());
        // An id of -1 stands for no event.
        EXPECT_EQ(photo_of(loose)->get_event_id().id, -1);
        ASSERT_NE(photo_of(two)->get_event(), nullptr);
        // The event is compared by name and not by id, so the check does not depend on the
        // restored event getting its old id back.
        EXPECT_EQ(photo_of(two)->get_event()->get_raw_name(), std::optional<std::string>("Two"));
        EXPECT_TRUE(branch.has_entry(branch.get_no_event_entry()));
        EXPECT_EQ(child_names(branch, root).back(), "No Event");
    });
}

TEST_F(EventsBranchTest, TheFileDateSettingRefilesEveryEvent) {
    ScopedTimeZone zone("UTC");
    const PhotoRow undated = stored(0);
    event_of_photo(undated, "Scan");

    with_nav_window([&](LibraryWindow &window) {
        const auto &branch = *window.get_events_branch();
        const SidebarEntryPtr root = branch.get_root();
        ASSERT_EQ(child_names(branch, root), (std::vector<std::string>{"Undated"}));
        // Changing the setting must refile the events already in the section. The photo's own
        // exposure time stays 0 throughout.
        Config::get_instance()->set_use_file_date_for_undated(true);
        // Now dated by its file: filed under the file's year, Undated gone.
        const time_t stamp = static_cast<time_t>(photo_of(undated)->get_timestamp());
        struct tm tm = {};
        gmtime_r(&stamp, &tm);
        EXPECT_EQ(child_names(branch, root), (std::vector<std::string>{std::to_string(tm.tm_year + 1900)}));
        // With the setting off again the event has no date to go by. The year folder must vanish
        // and Undated must come back.
        Config::get_instance()->set_use_file_date_for_undated(false);
        EXPECT_EQ(child_names(branch, root), (std::vector<std::string>{"Undated"}));
    });
}
