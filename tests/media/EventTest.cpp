// Events over real catalogues: their life through trash and start-up, names, key
// media, announcements, undo, and the grouping of imported media by starting days.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "Config.h"
#include "ContainerTestSupport.h"
#include "core/Alteration.h"
#include "core/ViewTypes.h"
#include "util/Time.h"

using namespace containertest;

namespace {

// Drives events through the same path as the library: rows are written to the catalogue, start()
// loads them, and the tests then change photos and look at the event objects, the signals and the
// stored rows. An event's membership lives in the event_id of its media, while stored_event() only
// writes the event row with its key photo, so both have to be set before start(). Grouping tests
// pass a roll of candidate events to Event::generate_many_events(), and what that roll holds
// decides which events new media can join. Since start() replaces the global collections, signal
// handlers are connected after it and objects are fetched again.
class EventTest : public ContainerTest {
protected:
    // A fresh candidate collection, as an import run starts with.
    static std::shared_ptr<ViewCollection> roll() { return ViewCollection::create("BatchImportRoll generated events"); }

    static std::shared_ptr<Event> event_of(const PhotoRow &row) { return photo_of(row)->get_event(); }

    // Turns an alteration into words in a fixed order, time, name, added, removed, whatever order
    // the details were given in. Details outside this list are dropped, so a test sees just these
    // four.
    static std::vector<std::string> words(const std::shared_ptr<Alteration> &alteration) {
        std::vector<std::string> result;
        for (const auto &[subject, details] : std::vector<std::pair<std::string, std::vector<std::string>>>{
                 {"metadata", {"time", "name"}}, {"contents", {"added", "removed"}}}) {
            for (const std::string &detail : details) {
                if (alteration->has_detail(subject, detail))
                    result.push_back(subject + ":" + detail);
            }
        }
        return result;
    }

    // What event_global heard of each event, in order.
    void record_event_alterations() {
        // The handler sits on the current event_global, so this must be called after start();
        // another start() replaces the collection and recording stops.
        event_global->signal_items_altered().connect([this](const AlterationMap &items) {
            for (const auto &[object, alteration] : items)
                for (const std::string &word : words(alteration))
                    altered_.push_back(word);
        });
    }

    // Grows until a test clears it, so a test that checks two changes in turn clears it between
    // them.
    std::vector<std::string> altered_;
};

TEST_F(EventTest, TrashingEveryMemberParksTheEventUntilAMemberReturns) {
    ScopedTimeZone zone("UTC");
    PhotoRow a = stored(local_time(2016, 3, 5, 10));
    PhotoRow b = stored(local_time(2016, 3, 5, 11));
    // This makes a the key photo but not a member; the two set_event calls below create the
    // membership that start() loads.
    const EventID id = stored_event(a);
    PhotoTable::get_instance()->set_event(a.photo_id, id);
    PhotoTable::get_instance()->set_event(b.photo_id, id);
    start();

    std::shared_ptr<Event> event = event_global->fetch(id);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->get_media_count(), 2);
    EXPECT_EQ(event->get_primary_source(), photo_of(a));

    photo_of(a)->trash();
    photo_of(b)->trash();
    // With no member left the event moves from the collection to the holding tank. It is the same
    // object, and its row stays in EventTable.
    EXPECT_EQ(event_global->get_count(), 0);
    EXPECT_EQ(event_global->get_holding_tank().count(event), 1u);
    EXPECT_EQ(event_global->fetch(id), nullptr);
    // The photos keep a backlink to the event and no event of their own.
    EXPECT_EQ(stored_event_of(a), -1);
    EXPECT_NE(query("SELECT backlinks FROM PhotoTable WHERE id=" + std::to_string(b.photo_id.id)).find("event"),
              std::string::npos);
    EXPECT_EQ(query("SELECT COUNT(*) FROM EventTable"), "1");

    // The backlink brings b back and the parked object returns with it. Since a is still in the
    // trash, b is the only member and takes over as key photo.
    photo_of(b)->untrash();
    EXPECT_EQ(event_global->fetch(id), event);
    EXPECT_TRUE(event_global->get_holding_tank().empty());
    EXPECT_EQ(event->get_media(), MediaSourceList{photo_of(b)});
    EXPECT_EQ(event->get_primary_source(), photo_of(b));
    EXPECT_EQ(stored_event_of(b), id.id);

    // Emptying the trash while the event holds b: a's backlink goes, the event stays.
    library_photo_global->remove_from_app(library_photo_global->get_trashcan_contents(), false);
    EXPECT_EQ(event_global->fetch(id), event);

    // Trashing b parks the event; emptying the trash then destroys it and its row.
    photo_of(b)->trash();
    // Now neither photo is a member and b's backlink is the last thing holding the event. Once b
    // is destroyed the event has nothing to wait for.
    EXPECT_EQ(event_global->get_holding_tank().count(event), 1u);
    library_photo_global->remove_from_app(library_photo_global->get_trashcan_contents(), false);
    EXPECT_TRUE(event_global->get_holding_tank().empty());
    EXPECT_EQ(query("SELECT COUNT(*) FROM EventTable"), "0");
}

TEST_F(EventTest, DestroyingAnEventClearsItsBacklinks) {
    PhotoRow a = stored(1457172000);
    PhotoRow b = stored(1457175600);
    const EventID id = stored_event(a);
    PhotoTable::get_instance()->set_event(a.photo_id, id);
    PhotoTable::get_instance()->set_event(b.photo_id, id);
    start();

    std::shared_ptr<Event> event = event_global->fetch(id);
    // With a in the trash and b still a member, the event is referred to in both ways when it is
    // destroyed: by a backlink and by a stored event_id.
    photo_of(a)->trash();
    ASSERT_TRUE(photo_of(a)->has_backlink(*event->get_backlink()));
    ASSERT_TRUE(event->has_links());

    // The local pointer keeps the object alive after its destruction, so its backlink can still be
    // compared below.
    event_global->destroy_marked(event_global->mark(event), true);
    EXPECT_FALSE(photo_of(a)->has_backlink(*event->get_backlink()));
    EXPECT_FALSE(event->has_links());
    EXPECT_EQ(query("SELECT COUNT(*) FROM EventTable"), "0");
    EXPECT_EQ(stored_event_of(b), -1);

    // Relinking does not try to bring it back.
    orvtest::LogCapture log;
    // The capture starts after the destruction, so it holds only what the return from the trash
    // logs.
    photo_of(a)->untrash();
    EXPECT_EQ(photo_of(a)->get_event(), nullptr);
    EXPECT_FALSE(log.contains("Unable to relink")) << log.dump();
}

TEST_F(EventTest, TheCollectionsWarnings) {
    PhotoRow a = stored(1457172000);
    start();
    {
        // The inner scope ends this capture before the next one begins. start() has already
        // attached the photo collection, so attaching it again must only warn.
        orvtest::LogCapture log;
        event_global->attach_collection(library_photo_global);
        EXPECT_TRUE(log.contains("attempted to multiple-attach '" + library_photo_global->to_string() + "' to '" +
                                     event_global->to_string() + "'",
                                 G_LOG_LEVEL_WARNING))
            << log.dump();
    }

    // A trashed photo whose backlink names an event that is gone.
    photo_of(a)->trash();
    // Set after trashing, because the backlink is read when the photo returns. No event was stored
    // here, so id 77 matches nothing.
    photo_of(a)->set_backlink(SourceBacklink::create("event", "77"));
    orvtest::LogCapture log;
    photo_of(a)->untrash();
    EXPECT_TRUE(
        log.contains("Unable to relink " + photo_of(a)->to_string() + " to container backlink", G_LOG_LEVEL_WARNING))
        << log.dump();
    // A failed relink does not keep the photo in the trash; it is back in the main collection
    // without an event.
    EXPECT_EQ(library_photo_global->fetch(a.photo_id), photo_of(a));
}

TEST_F(EventTest, AStoredEmptyEventWaitsInTheTank) {
    PhotoRow a = stored(1457172000);
    // The event names a as its key photo, but no photo has its id as event_id, so it loads without
    // members and is parked instead of deleted.
    const EventID id = stored_event(a);
    start();
    EXPECT_EQ(event_global->fetch(id), nullptr);
    ASSERT_EQ(event_global->get_holding_tank().size(), 1u);
    EXPECT_EQ(std::static_pointer_cast<Event>(*event_global->get_holding_tank().begin())->get_event_id(), id);
}

// Two media in the order they are handed over: the first founds an event, and same_event tells
// whether the second falls into that event's starting day.
struct DayCase {
    const char *what;
    int64_t earliest;
    int64_t other;
    bool same_event;
};

TEST_F(EventTest, StartingDaysBeginAtFourInTheMorning) {
    ScopedTimeZone zone("Europe/Berlin");
    // The window includes its start and excludes its end: a photo at 10:00 on 5 March covers 04:00
    // that day up to 03:59:59 on the 6th. A photo at 01:30 on the 5th still belongs to the window
    // that began on the 4th. On the spring Sunday 04:00 is 02:00 UTC, and 86400 seconds earlier is
    // 03:00 local time on Saturday.
    const DayCase cases[] = {
        {"10:00, then 04:00 the same day", local_time(2016, 3, 5, 10), local_time(2016, 3, 5, 4), true},
        {"10:00, then 03:59:59 the next day", local_time(2016, 3, 5, 10), local_time(2016, 3, 6, 3, 59, 59), true},
        {"10:00, then 04:00 the next day", local_time(2016, 3, 5, 10), local_time(2016, 3, 6, 4), false},
        {"10:00, then 03:59:59 the same day", local_time(2016, 3, 5, 10), local_time(2016, 3, 5, 3, 59, 59), false},
        {"01:30, then 04:00 the day before", local_time(2016, 3, 5, 1, 30), local_time(2016, 3, 4, 4), true},
        {"01:30, then 03:59:59 the same day", local_time(2016, 3, 5, 1, 30), local_time(2016, 3, 5, 3, 59, 59), true},
        {"01:30, then 23:00 the same day", local_time(2016, 3, 5, 1, 30), local_time(2016, 3, 5, 23), false},
        // The spring-forward Sunday: the day before is 23 hours long, and the
        // window keeps its 86400 seconds, so it starts at 03:00 of the Saturday.
        {"spring 01:30, then 03:30 the day before", local_time(2016, 3, 27, 1, 30), local_time(2016, 3, 26, 3, 30),
         true},
        {"spring 01:30, then 02:59 the day before", local_time(2016, 3, 27, 1, 30), local_time(2016, 3, 26, 2, 59),
         false},
        // The fall-back Sunday: the day before is 25 hours long, so the window
        // starts at 05:00 of the Saturday.
        {"fall 01:30, then 04:30 the day before", local_time(2016, 10, 30, 1, 30), local_time(2016, 10, 29, 4, 30),
         false},
        {"fall 01:30, then 05:00 the day before", local_time(2016, 10, 30, 1, 30), local_time(2016, 10, 29, 5), true},
    };
    // Rows of earlier cases stay in the catalogue, but each case has a fresh roll, so their events
    // are no candidates. start() has to run again to load the two new rows.
    for (const DayCase &c : cases) {
        PhotoRow first = stored(c.earliest);
        PhotoRow second = stored(c.other);
        start();
        std::shared_ptr<ViewCollection> events = roll();
        Event::generate_many_events({photo_of(first), photo_of(second)}, events);
        ASSERT_NE(event_of(first), nullptr) << c.what;
        EXPECT_EQ(event_of(first) == event_of(second), c.same_event) << c.what;
        // Asked after the grouping, when a second photo that joined may have become the earliest
        // member. The answer still holds, since a time lies in its own starting day.
        EXPECT_EQ(Event::is_in_starting_day(event_of(first), c.other), c.same_event) << c.what;
        // The key photo is the one handed over first, not the earliest: with 10:00 and then 04:00
        // it is the one from 10:00.
        EXPECT_EQ(event_of(first)->get_primary_source(), photo_of(first)) << c.what;
    }
}

TEST_F(EventTest, UndatedMediaFollowTheFileDateSetting) {
    ScopedTimeZone zone("UTC");
    // An exposure time of 0 marks a photo as undated.
    PhotoRow undated = stored(0);
    PhotoRow dated = stored(local_time(2020, 1, 2, 12));
    start();

    Config::get_instance()->set_use_file_date_for_undated(false);
    orvtest::LogCapture log;
    Event::generate_many_events({photo_of(undated)}, roll());
    EXPECT_EQ(photo_of(undated)->get_event(), nullptr);
    // Both photos count: the undated one was passed over, and the dated one has not been handed to
    // the grouping yet.
    EXPECT_EQ(event_global->get_no_event_objects().size(), 2u);
    EXPECT_TRUE(event_global->has_no_event_objects());

    // With the setting on, the file's time dates it: its own day, not the other's.
    Config::get_instance()->set_use_file_date_for_undated(true);
    std::shared_ptr<ViewCollection> events = roll();
    Event::generate_many_events({photo_of(dated), photo_of(undated)}, events);
    ASSERT_NE(photo_of(undated)->get_event(), nullptr);
    EXPECT_NE(photo_of(undated)->get_event(), photo_of(dated)->get_event());
    // Events made by the call are added to the roll, so it now holds one for each photo.
    EXPECT_EQ(events->get_count(), 2);
    EXPECT_TRUE(event_global->get_no_event_objects().empty());
    EXPECT_FALSE(event_global->has_no_event_objects());
    Config::get_instance()->set_use_file_date_for_undated(false);
}

TEST_F(EventTest, OneBatchOfOneDayMakesOneEventAndALaterImportASecond) {
    ScopedTimeZone zone("UTC");
    PhotoRow ten = stored(local_time(2019, 6, 1, 10));
    PhotoRow eleven = stored(local_time(2019, 6, 1, 11));
    PhotoRow later = stored(local_time(2019, 6, 1, 12));
    start();

    // The roll starts empty. The photo from 10:00 founds an event in it, and the one from 11:00
    // finds that event there and joins.
    std::shared_ptr<ViewCollection> first_run = roll();
    Event::generate_many_events({photo_of(ten), photo_of(eleven)}, first_run);
    ASSERT_NE(event_of(ten), nullptr);
    EXPECT_EQ(event_of(ten), event_of(eleven));
    EXPECT_EQ(event_of(ten)->get_primary_source(), photo_of(ten));
    EXPECT_EQ(event_global->get_count(), 1);
    EXPECT_EQ(stored_event_of(eleven), event_of(ten)->get_event_id().id);

    // A new roll does not know the event of the first run, so the photo from 12:00 founds a second
    // event for the same day.
    Event::generate_many_events({photo_of(later)}, roll());
    ASSERT_NE(event_of(later), nullptr);
    EXPECT_NE(event_of(later), event_of(ten));
    EXPECT_EQ(event_global->get_count(), 2);

    // Media that all have events, or all lack a date, change nothing.
    PhotoRow undated = stored(0);
    // The undated row was stored after the first start(), so it is loaded only by this one. The
    // event count is taken afterwards to match the reloaded collection.
    start();
    const int events = event_global->get_count();
    // The first photo is skipped because it has an event, the second because it has no date to
    // group by.
    Event::generate_events_for_unassigned({photo_of(ten), photo_of(undated)});
    EXPECT_EQ(event_global->get_count(), events);
    EXPECT_EQ(photo_of(undated)->get_event(), nullptr);
}

TEST_F(EventTest, NewlyDatedMediaJoinTheEventsOfTheLibrary) {
    ScopedTimeZone zone("UTC");
    PhotoRow member = stored(local_time(2019, 6, 1, 10));
    const EventID id = stored_event(member);
    PhotoTable::get_instance()->set_event(member.photo_id, id);
    PhotoRow newly = stored(local_time(2019, 6, 1, 20));
    start();
    // No roll is passed here: the library's own events are the candidates, so the photo from 20:00
    // joins the stored event of 10:00 instead of founding one.
    Event::generate_events_for_unassigned({photo_of(newly)});
    EXPECT_EQ(event_of(newly), event_global->fetch(id));
}

// The plain scan of the candidates in their order, with both tests.
std::shared_ptr<Event> scan(const std::shared_ptr<ViewCollection> &events, int64_t time) {
    // The first match wins, so where windows overlap the order of the roll decides. The roll holds
    // views, and the event is the source behind each view.
    for (int i = 0; i < events->get_count(); ++i) {
        auto event =
            std::static_pointer_cast<Event>(std::static_pointer_cast<DataView>(events->get_at(i))->get_source());
        if (Event::is_in_starting_day(event, time))
            return event;
    }
    return nullptr;
}

TEST_F(EventTest, TheLookUpAgreesWithAPlainScan) {
    ScopedTimeZone zone("Europe/Berlin");
    // The fixed seed gives the same times on each run, so a failing index can be reproduced.
    std::mt19937 random(22);
    // Times at all hours of twelve days around the spring change, so windows overlap.
    std::vector<PhotoRow> rows;
    // About twenty photos fall on each day, enough for most of them to meet an event that already
    // exists. Day and second are drawn in separate statements, which fixes the order of the draws.
    for (int i = 0; i < 240; ++i) {
        const int64_t day = static_cast<int64_t>(random() % 12);
        const int64_t second = static_cast<int64_t>(random() % 86400);
        rows.push_back(stored(local_time(2016, 3, 22, 0) + day * 86400 + second));
    }
    start();

    std::shared_ptr<ViewCollection> events = roll();
    size_t checked = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::shared_ptr<LibraryPhoto> photo = photo_of(rows[i]);
        const int64_t time = get_effective_exposure_time(photo);
        // The scan must come first, because the grouping may add an event to the roll or change an
        // event's earliest member.
        std::shared_ptr<Event> expected = scan(events, time);
        Event::generate_many_events({photo}, events);
        ASSERT_NE(photo->get_event(), nullptr);
        if (expected) {
            EXPECT_EQ(photo->get_event(), expected) << i;
            ++checked;
        } else {
            // When no candidate fits, the photo founds an event, and that event's starting day
            // must contain the photo's own time.
            EXPECT_TRUE(Event::is_in_starting_day(photo->get_event(), time)) << i;
        }
        // Now and then an event's earliest member moves, so its starting day moves.
        if (i % 17 == 16) {
            // The move can shift the starting day: an earliest member at 08:00 goes to 03:00,
            // before four, and the event belongs to the day before. The look-up must notice this,
            // or later photos would be matched against the old day.
            auto moved = std::static_pointer_cast<Event>(
                std::static_pointer_cast<DataView>(events->get_at(static_cast<int>(random() % events->get_count())))
                    ->get_source());
            // Members are kept in order of time, so the front one is the earliest and its time
            // sets the starting day.
            std::shared_ptr<MediaSource> earliest = moved->get_media().front();
            std::dynamic_pointer_cast<LibraryPhoto>(earliest)->set_exposure_time(get_effective_exposure_time(earliest) -
                                                                                 5 * 3600);
        }
    }
    // Makes sure the comparison with the scan really ran often; if nearly all photos founded
    // events, the test would prove little.
    EXPECT_GT(checked, 100u);
}

TEST_F(EventTest, NamesAndDateRanges) {
    ScopedTimeZone zone("UTC");
    PhotoRow march_2016 = stored(local_time(2016, 3, 5, 10));
    PhotoRow march_2017 = stored(local_time(2017, 3, 5, 10));
    PhotoRow undated = stored(0);
    PhotoRow other = stored(local_time(2016, 3, 7, 10));
    // This event gets two members exactly one year apart, which the name check below depends on.
    const EventID years = stored_event(march_2016);
    PhotoTable::get_instance()->set_event(march_2016.photo_id, years);
    PhotoTable::get_instance()->set_event(march_2017.photo_id, years);
    const EventID blank = stored_event(undated);
    PhotoTable::get_instance()->set_event(undated.photo_id, blank);
    const EventID span = stored_event(other, std::string("  Trip\n"));
    PhotoTable::get_instance()->set_event(other.photo_id, span);
    start();

    struct tm start_tm = {};
    const time_t start_time = static_cast<time_t>(local_time(2016, 3, 5, 10));
    // UTC is pinned, so gmtime_r gives the same calendar day as local time.
    gmtime_r(&start_time, &start_tm);
    // Only day and month are compared: two years give one date.
    EXPECT_EQ(event_global->fetch(years)->get_name(), format_local_date(start_tm));
    // Its only member is undated, so there is no date range and the name falls back to the word
    // and the event's id.
    EXPECT_EQ(event_global->fetch(blank)->get_name(), "Event " + std::to_string(blank.id));
    EXPECT_FALSE(event_global->fetch(blank)->get_formatted_daterange().has_value());
    // A stored name is cleaned when it is read.
    std::shared_ptr<Event> trip = event_global->fetch(span);
    EXPECT_EQ(trip->get_name(), "Trip");
    // Keywords come from the stored name in lower case. Once the name is gone there are none,
    // although get_name() still gives a date.
    EXPECT_EQ(trip->get_indexable_keywords(), std::optional<std::string>("trip"));

    // A blank name is accepted but means no name: the rename returns true, and the shown name is
    // formed from the dates again.
    ASSERT_TRUE(trip->rename(std::string("   ")));
    EXPECT_FALSE(trip->has_name());
    EXPECT_EQ(query("SELECT name FROM EventTable WHERE id=" + std::to_string(span.id)), "");
    EXPECT_EQ(trip->get_name(), trip->get_formatted_daterange().value());
    EXPECT_EQ(trip->get_indexable_keywords(), std::nullopt);

    // An overlong name is cut, not refused: 1500 characters go in and 1024 are kept.
    ASSERT_TRUE(trip->rename(std::string(1500, 'x')));
    EXPECT_EQ(trip->get_raw_name()->size(), 1024u);
}

// An unnamed event's name is formed from its first and last members' times:
// every change of those times shows at the next call, also one that no
// alteration announces (the file-date setting for an undated member).
TEST_F(EventTest, AnUnnamedEventsNameFollowsTheTimesOfItsMembers) {
    ScopedTimeZone zone("UTC");
    Config::get_instance()->set_use_file_date_for_undated(false);
    PhotoRow a = stored(local_time(2016, 3, 5, 10));
    PhotoRow b = stored(local_time(2016, 3, 5, 12));
    PhotoRow c = stored(local_time(2016, 3, 20, 9));
    PhotoRow undated = stored(0);
    const EventID id = stored_event(a);
    // Only a and b start as members; c and the undated photo are stored without an event so that
    // later steps can add them.
    for (const PhotoRow *row : {&a, &b})
        PhotoTable::get_instance()->set_event(row->photo_id, id);
    start();
    std::shared_ptr<Event> event = event_global->fetch(id);
    ASSERT_NE(event, nullptr);

    // The file date is not known in advance, so the step that needs it formats the photo's
    // timestamp here.
    auto date_of = [](int64_t time) {
        const time_t t = static_cast<time_t>(time);
        struct tm tm = {};
        gmtime_r(&t, &tm);
        return format_local_date(tm);
    };
    // Both parts are functions, so the expected text is worked out after the change, when the
    // photo's timestamp can be read.
    struct Step {
        const char *what;
        std::function<void()> change;
        std::function<std::string()> expected;
    };
    // Each step starts from the state the one before left. After b moves to 6 March the range is 5
    // to 6; c stretches it to the 20th and, on leaving, gives back the 6th. When a then moves to
    // 07:00 on the 6th, both members share a day and the range becomes a single date.
    const std::vector<Step> steps = {
        {"one day", [] {}, [] { return std::string("Sat Mar 5, 2016"); }},
        {"the last member a day later", [&] { photo_of(b)->set_exposure_time(local_time(2016, 3, 6, 8)); },
         [] { return std::string("Sat Mar 5 - 6, 2016"); }},
        {"a later member joins", [&] { ASSERT_TRUE(photo_of(c)->set_event(event)); },
         [] { return std::string("Sat Mar 5 - Sun Mar 20, 2016"); }},
        {"it leaves again", [&] { ASSERT_TRUE(photo_of(c)->set_event(nullptr)); },
         [] { return std::string("Sat Mar 5 - 6, 2016"); }},
        {"the first member moves to the day after", [&] { photo_of(a)->set_exposure_time(local_time(2016, 3, 6, 7)); },
         [] { return std::string("Sun Mar 6, 2016"); }},
        {"named", [&] { ASSERT_TRUE(event->rename(std::string("Trip"))); }, [] { return std::string("Trip"); }},
        {"the name taken away", [&] { ASSERT_TRUE(event->rename(std::nullopt)); },
         [] { return std::string("Sun Mar 6, 2016"); }},
        // Undated, the member sorts first and counts for nothing.
        {"an undated member joins", [&] { ASSERT_TRUE(photo_of(undated)->set_event(event)); },
         [] { return std::string("Sun Mar 6, 2016"); }},
        // The setting alone makes its file date the start.
        {"undated media take their file dates", [&] { Config::get_instance()->set_use_file_date_for_undated(true); },
         [&] { return date_of(photo_of(undated)->get_timestamp()) + " - " + std::string("Sun Mar 6, 2016"); }},
        {"and no longer", [&] { Config::get_instance()->set_use_file_date_for_undated(false); },
         [] { return std::string("Sun Mar 6, 2016"); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const std::string expected = step.expected();
        // Asked twice: the second answer is the kept one.
        EXPECT_EQ(event->get_name(), expected);
        EXPECT_EQ(event->get_name(), expected);
        // While the event has no name, its name and its date range are the same text. The named
        // step is left out because "Trip" is no range.
        if (!event->has_name()) {
            EXPECT_EQ(event->get_formatted_daterange(), std::optional<std::string>(expected));
        }
    }
    Config::get_instance()->set_use_file_date_for_undated(false);
}

TEST_F(EventTest, TheKeyMediasSuccessorAnnouncesItsThumbnail) {
    PhotoRow a = stored(1457172000);
    PhotoRow b = stored(1457175600);
    const EventID id = stored_event(a);
    PhotoTable::get_instance()->set_event(a.photo_id, id);
    PhotoTable::get_instance()->set_event(b.photo_id, id);
    start();
    std::shared_ptr<Event> event = event_global->fetch(id);
    int thumbnails = 0;
    // Connected after start(), so thumbnails announced while loading do not count.
    event->signal_thumbnail_altered().connect([&] { ++thumbnails; });

    // The key photo leaves, so b takes its place. This must give exactly one announcement and also
    // reach the stored row, or the old key would return at the next start.
    ASSERT_TRUE(photo_of(a)->set_event(nullptr));
    EXPECT_EQ(event->get_primary_source(), photo_of(b));
    EXPECT_EQ(thumbnails, 1);
    EXPECT_EQ(query("SELECT primary_source_id FROM EventTable WHERE id=" + std::to_string(id.id)), source_id(b));

    // The last member leaving with nothing pointing to the event destroys it.
    ASSERT_TRUE(photo_of(b)->set_event(nullptr));
    EXPECT_EQ(event_global->fetch(id), nullptr);
    // Here both photos left by set_event and not through the trash, so no backlink remains and the
    // event is destroyed instead of parked.
    EXPECT_EQ(query("SELECT COUNT(*) FROM EventTable"), "0");
}

TEST_F(EventTest, AnExposureChangeResortsAndAnnouncesTheTime) {
    PhotoRow a = stored(1457172000);
    PhotoRow b = stored(1457175600);
    const EventID named = stored_event(a, std::string("Named"));
    PhotoTable::get_instance()->set_event(a.photo_id, named);
    PhotoTable::get_instance()->set_event(b.photo_id, named);
    PhotoRow c = stored(1457172000);
    const EventID unnamed = stored_event(c);
    PhotoTable::get_instance()->set_event(c.photo_id, unnamed);
    start();
    record_event_alterations();

    // From 1457175600 the time drops to 1457100000, below a's 1457172000, so b moves to the front.
    // The event has a name of its own, so only its time is announced.
    photo_of(b)->set_exposure_time(1457100000);
    EXPECT_EQ(event_global->fetch(named)->get_media().front(), photo_of(b));
    EXPECT_EQ(altered_, std::vector<std::string>{"metadata:time"});

    altered_.clear();
    photo_of(c)->set_exposure_time(1457000000);
    // The shown name of an unnamed event is made from its dates, so the same kind of change also
    // announces the name.
    EXPECT_EQ(altered_, (std::vector<std::string>{"metadata:time", "metadata:name"}));
}

TEST_F(EventTest, ReconstitutionGivesANewIdWithoutMembers) {
    PhotoRow a = stored(1457172000);
    const EventID id = stored_event(a, std::string("Party"));
    PhotoTable::get_instance()->set_event(a.photo_id, id);
    // A later row, so that the catalogue cannot hand the deleted id out again.
    PhotoRow b = stored(1457175600);
    PhotoTable::get_instance()->set_event(b.photo_id, stored_event(b));
    start();
    std::shared_ptr<Event> event = event_global->fetch(id);
    std::shared_ptr<SourceProxy> proxy = event->get_proxy();
    // Noted while the event exists, to compare with the rebuilt object later.
    const int64_t object_id = event->get_object_id();

    ASSERT_TRUE(photo_of(a)->set_event(nullptr));
    ASSERT_EQ(event_global->fetch(id), nullptr);
    // Drops the test's own reference, so the event that comes from the proxy is rebuilt and not
    // the old object held here.
    event.reset();

    std::shared_ptr<Event> rebuilt = std::static_pointer_cast<Event>(proxy->get_source());
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt->get_event_id(), id);
    // The rebuilt event has a new catalogue id but keeps its object id and its name. Its former
    // member is not attached again.
    EXPECT_EQ(rebuilt->get_object_id(), object_id);
    EXPECT_EQ(rebuilt->get_media_count(), 0);
    EXPECT_EQ(rebuilt->get_raw_name(), std::optional<std::string>("Party"));
    EXPECT_EQ(event_global->fetch(rebuilt->get_event_id()), rebuilt);
}

TEST_F(EventTest, MovingManyMediaRunsInOneControllerLevel) {
    PhotoRow a = stored(1457172000);
    PhotoRow b = stored(1457175600);
    PhotoRow c = stored(1457179200);
    const EventID first = stored_event(a);
    PhotoTable::get_instance()->set_event(a.photo_id, first);
    PhotoTable::get_instance()->set_event(b.photo_id, first);
    const EventID second = stored_event(c);
    PhotoTable::get_instance()->set_event(c.photo_id, second);
    start();
    // The photo becomes the new event's key without joining it; a is still a member of the first
    // event, so the count is 0.
    std::shared_ptr<Event> target = Event::create_empty_event(photo_of(a));
    EXPECT_EQ(target->get_media_count(), 0);
    EXPECT_EQ(target->get_primary_source(), photo_of(a));
    EXPECT_FALSE(target->has_name());

    int event_alterations = 0;
    library_photo_global->signal_items_altered().connect([&](const AlterationMap &items) {
        // Counts the altered media and not the signal calls, so three photos in one announcement
        // still add up to 3.
        for (const auto &[object, alteration] : items)
            event_alterations += alteration->has_detail("metadata", "event");
    });
    // Starts after the set-up, so only the statements of the move are recorded.
    dbtest::StatementTrace trace(DatabaseTable::db);
    MediaSource::set_many_to_event({photo_of(a), photo_of(b), photo_of(c)}, target,
                                   library_photo_global->get_transaction_controller());
    // Both spellings of the statement are added up; a total of one means the three moves share a
    // single transaction.
    EXPECT_EQ(trace.count("BEGIN TRANSACTION") + trace.count("BEGIN"), 1u);
    EXPECT_EQ(event_alterations, 3);
    EXPECT_EQ(target->get_media_count(), 3);
    for (const PhotoRow &row : {a, b, c})
        EXPECT_EQ(stored_event_of(row), target->get_event_id().id);
    // The first event lost a and b and the second lost c. Both are empty with no backlinks, so
    // they are destroyed.
    EXPECT_EQ(event_global->fetch(first), nullptr);
    EXPECT_EQ(event_global->fetch(second), nullptr);

    // Setting the event a media already has announces nothing.
    event_alterations = 0;
    // Setting the same event again still returns true, so a caller cannot tell from the result
    // whether anything changed.
    EXPECT_TRUE(photo_of(a)->set_event(target));
    EXPECT_EQ(event_alterations, 0);
}

} // namespace

namespace {

TEST_F(EventTest, VideosBelongToEventsTagsAndAlbums) {
    ScopedTimeZone zone("UTC");
    PhotoRow photo = stored(local_time(2021, 5, 1, 10));
    VideoRow video = stored_video(local_time(2021, 5, 1, 11));
    start();

    // One batch mixes both kinds of media. The photo from 10:00 founds the event and the video
    // from 11:00 joins it, as a second photo would.
    Event::generate_many_events({photo_of(photo), video_of(video)}, roll());
    std::shared_ptr<Event> event = event_of(photo);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(video_of(video)->get_event(), event);
    EXPECT_TRUE(event->contains_media_type("video"));
    // A video's event is stored in the video's own table, so that is where the check looks.
    EXPECT_EQ(query("SELECT event_id FROM VideoTable WHERE id=" + std::to_string(video.video_id.id)),
              std::to_string(event->get_event_id().id));

    std::shared_ptr<Tag> tag = Tag::for_name("clip");
    tag->attach_many({photo_of(photo), video_of(video)});
    // The album takes source ids, which name photos and videos alike, so one list can hold both.
    std::shared_ptr<Album> album = album_global->create_album(
        "Both", std::vector<std::string>{source_id(photo), video_of(video)->get_source_id()});
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->get_sources_count(), 2);

    // The trashed video leaves its event and tag, keeping backlinks, and stays in the album.
    video_of(video)->trash();
    EXPECT_FALSE(event->contains_media_type("video"));
    EXPECT_FALSE(tag->contains(video_of(video)));
    EXPECT_TRUE(album->contains(video_of(video)));
    EXPECT_TRUE(video_global->has_backlink(*tag->get_backlink()));
    // Event and tag are restored from the backlinks. The album needs no relinking, since the video
    // never left it.
    video_of(video)->untrash();
    EXPECT_EQ(video_of(video)->get_event(), event);
    EXPECT_TRUE(tag->contains(video_of(video)));

    // A tag whose only member is a trashed video waits for it after a restart.
    std::shared_ptr<Tag> only = Tag::for_name("only video");
    only->attach(video_of(video));
    video_of(video)->trash();
    // Lets go of the old objects before start() replaces the collections, so the checks below work
    // on what was loaded from the catalogue.
    tag.reset();
    only.reset();
    album.reset();
    event.reset();
    start();
    EXPECT_EQ(tag_global->fetch_by_name("only video"), nullptr);
    // Only this tag is parked. The tag "clip" still has the photo as a member, so it loads into
    // the collection as usual.
    EXPECT_EQ(tag_global->get_holding_tank().size(), 1u);
    EXPECT_EQ(album_global->fetch_by_name("Both")->get_sources_count(), 2);
    video_of(video)->untrash();
    ASSERT_NE(tag_global->fetch_by_name("only video"), nullptr);
    EXPECT_TRUE(tag_global->fetch_by_name("only video")->contains(video_of(video)));
    // The backlink also works across the restart: the video finds the event again through the
    // catalogue, although the event is a new object.
    EXPECT_EQ(video_of(video)->get_event(), event_of(photo));

    // Emptying the trash takes the video out of the album and its membership row.
    video_of(video)->trash();
    video_global->remove_from_app(video_global->get_trashcan_contents(), false);
    // Destroying the video takes the album from two sources to one, where trashing alone had left
    // both.
    EXPECT_EQ(album_global->fetch_by_name("Both")->get_sources_count(), 1);
    EXPECT_EQ(query("SELECT COUNT(*) FROM AlbumPhotoTable WHERE source_id LIKE 'video-%'"), "0");
}

} // namespace
