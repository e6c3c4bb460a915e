// The date, event, tag, album and saved-search commands over library photos in a
// real catalogue, executed, undone and redone through the window's command
// manager.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Album.h"
#include "Commands.h"
#include "Event.h"
#include "Photo.h"
#include "Tag.h"
#include "commands/CommandTestSupport.h"
#include "core/ViewTypes.h"
#include "events/EventPage.h"
#include "library/LibraryWindow.h"
#include "searches/SavedSearch.h"
#include "support/MetadataTestSupport.h"
#include "support/TestSupport.h"

using commandtest::answer_next_dialog;
using commandtest::CommandTest;
using commandtest::SeenDialog;
using containertest::local_time;

namespace {

// Shared set-up for the tests below. Rows, and any event links between them, go into the tables
// before start(); photo, event and tag objects are fetched after it.
class LibraryCommandsTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // Exposure times are compared with wall-clock text read back from files, and that text
        // depends on the zone in force while a test runs.
        zone_ = std::make_unique<containertest::ScopedTimeZone>("UTC");
    }
    void TearDown() override {
        // The zone ends before the base fixture is torn down, the reverse of the order in SetUp().
        zone_.reset();
        CommandTest::TearDown();
    }

    // Library photos over stored rows with these exposure times.
    std::vector<std::shared_ptr<LibraryPhoto>> photos_at(const std::vector<int64_t> &times) {
        // The rows are kept because photo_of() needs them again after start(), and their order
        // fixes the order of the returned photos, which tests address by index.
        std::vector<PhotoRow> rows;
        for (int64_t time : times)
            rows.push_back(stored(time));
        start();
        std::vector<std::shared_ptr<LibraryPhoto>> photos;
        for (const PhotoRow &row : rows)
            photos.push_back(photo_of(row));
        return photos;
    }

    // Keeps the order of the photos, so one vector comparison checks every time and also which
    // photo holds it.
    static std::vector<int64_t> times_of(const std::vector<std::shared_ptr<LibraryPhoto>> &photos) {
        std::vector<int64_t> times;
        for (const auto &photo : photos)
            times.push_back(photo->get_exposure_time());
        return times;
    }

    // The iterator range converts each LibraryPhoto pointer to the base pointer that the tag
    // commands take.
    static MediaSourceList media_of(const std::vector<std::shared_ptr<LibraryPhoto>> &photos) {
        return MediaSourceList(photos.begin(), photos.end());
    }

    // Album commands take source ids rather than objects, so the tests pass photos through here
    // first.
    static std::vector<std::string> ids_of(const std::vector<std::shared_ptr<LibraryPhoto>> &photos) {
        std::vector<std::string> ids;
        for (const auto &photo : photos)
            ids.push_back(photo->get_source_id());
        return ids;
    }

    // A set makes comparisons independent of the order in which the album lists its members.
    // Duplicates would collapse, so its size counts distinct ids.
    static std::set<std::string> member_ids(const std::shared_ptr<Album> &album) {
        std::vector<std::string> ids = album->get_source_ids();
        return std::set<std::string>(ids.begin(), ids.end());
    }

    // Held by pointer so that TearDown() can end the zone at a chosen moment instead of at the
    // fixture's destruction.
    std::unique_ptr<containertest::ScopedTimeZone> zone_;
};

// The three times lie 300 and 900 seconds apart. The gaps differ, so a shift that lost or evened
// out the distances would show in the results.
const int64_t TEN = local_time(2011, 3, 13, 10, 0);
const int64_t TEN_FIVE = local_time(2011, 3, 13, 10, 5);
const int64_t TEN_TWENTY = local_time(2011, 3, 13, 10, 20);

} // namespace

// ---------------------------------------------------------------------------
// Dates

TEST_F(LibraryCommandsTest, ShiftsKeepDistancesOrGiveEveryItemTheFirstItemsTime) {
    const int64_t H = 3600;
    // With relativity on, 10:00, 10:05 and 10:20 become 11:00, 11:05 and 11:20. With it off, all
    // three become 11:00, the first item's new time. An exposure time of 0 means undated: that
    // item also gets 11:00, not 0 + 3600, even though relativity is on.
    struct Case {
        const char *what;
        std::vector<int64_t> before;
        bool keep_relativity;
        std::vector<int64_t> after;
    } cases[] = {
        {"relativity on", {TEN, TEN_FIVE, TEN_TWENTY}, true, {TEN + H, TEN_FIVE + H, TEN_TWENTY + H}},
        {"relativity off", {TEN, TEN_FIVE, TEN_TWENTY}, false, {TEN + H, TEN + H, TEN + H}},
        {"an undated item", {TEN, 0, TEN_TWENTY}, true, {TEN + H, TEN + H, TEN_TWENTY + H}},
    };
    for (const Case &c : cases) {
        // Names the failing case in the output, since all cases share the same expectations.
        SCOPED_TRACE(c.what);
        auto photos = photos_at(c.before);
        // The last argument is false, so this test looks at stored times alone; the next test
        // passes true and reads the files back.
        manager()->execute(AdjustDateTimePhotosCommand::create(views_of(photos), H, c.keep_relativity, false));
        EXPECT_EQ(times_of(photos), c.after);
        ASSERT_TRUE(manager()->undo());
        // For the undated item this demands a return to exactly 0, which subtracting the shift
        // from 11:00 would not give.
        EXPECT_EQ(times_of(photos), c.before);
        ASSERT_TRUE(manager()->redo());
        EXPECT_EQ(times_of(photos), c.after);
        // Clears the history so that this round's command, which refers to this round's photos,
        // does not stay in it while the next case builds new ones.
        manager()->reset();
    }
}

TEST_F(LibraryCommandsTest, APhotoWhoseFileCannotBeWrittenIsListedAndLeftAloneByUndoAndRedo) {
    // These photos need real files on disk, because the command is asked to write the new time
    // into the originals.
    auto photos = make_photos(3, true);
    // Gives the photos 10:00, 10:05 and 10:10, so each can be told apart by its time.
    for (size_t i = 0; i < photos.size(); i++)
        photos[i]->set_exposure_time_persistent(TEN + 300 * static_cast<int64_t>(i));
    {
        const std::string broken = photos[1]->get_master_filepath();
        // With its master file gone, the middle photo cannot be written, while its neighbours on
        // both sides still can. That shows the command carries on past a failure.
        ASSERT_EQ(g_unlink(broken.c_str()), 0);
        SeenDialog seen;
        int answered = 0;
        // The answer has to be arranged before the command runs, since the error dialog waits for
        // a response. The helper fills in seen and answered through pointers, so both must outlive
        // it.
        answer_next_dialog(Gtk::RESPONSE_OK, &seen, &answered);
        manager()->execute(AdjustDateTimePhotosCommand::create(views_of(photos), 3600, true, true));
        // Lets the main loop run for a moment, so that pending work or a late second dialog would
        // show up before the checks.
        orvtest::pump_for(std::chrono::milliseconds(50));
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(seen.title, "Time Adjustment Error");
        // The message counts the failures and then lists the photos concerned by name, here just
        // the middle one.
        EXPECT_EQ(seen.text, "One original photo could not be adjusted.\n\n" + photos[1]->to_string());
        // The first and last photos move by 3600 seconds to 11:00 and 11:10; the middle one stays
        // at 10:05.
        EXPECT_EQ(times_of(photos), (std::vector<int64_t>{TEN + 3600, TEN + 300, TEN + 600 + 3600}));
        // The new time went into the files that could be written.
        auto tags = metatest::exiftool_read(photos[0]->get_master_filepath());
        // Asserted, not expected, because the next line dereferences the result.
        ASSERT_TRUE(metatest::find(tags, "ExifIFD:DateTimeOriginal"));
        // 10:00:00 plus 3600 seconds, as local time in the EXIF format with colons in the date.
        EXPECT_EQ(metatest::find(tags, "ExifIFD:DateTimeOriginal")->text(), "2011:03:13 11:00:00");

        // Undo moves back only what moved: no error, the failed photo keeps its time.
        answered = 0;
        // No answer is arranged for this step, because undo is not meant to open a dialog. Had it
        // also shifted the middle photo, that one would end at 09:05.
        ASSERT_TRUE(manager()->undo());
        orvtest::pump_for(std::chrono::milliseconds(50));
        EXPECT_EQ(times_of(photos), (std::vector<int64_t>{TEN, TEN + 300, TEN + 600}));
        tags = metatest::exiftool_read(photos[2]->get_master_filepath());
        // The last photo started at TEN + 600, so undo has to write 10:10:00 back into its file as
        // well as into the catalogue.
        EXPECT_EQ(metatest::find(tags, "ExifIFD:DateTimeOriginal")->text(), "2011:03:13 10:10:00");

        // Redo tries the failed photo again and still leaves it alone.
        answer_next_dialog(Gtk::RESPONSE_OK, &seen, &answered);
        ASSERT_TRUE(manager()->redo());
        orvtest::pump_for(std::chrono::milliseconds(50));
        // The counter was set back to 0 before the undo, so 1 here stands for the redo's own
        // dialog.
        EXPECT_EQ(answered, 1);
        // The same result as after the first execution: redo starts from the restored times, so
        // the shift is not applied twice.
        EXPECT_EQ(times_of(photos), (std::vector<int64_t>{TEN + 3600, TEN + 300, TEN + 600 + 3600}));
    }
}

TEST_F(LibraryCommandsTest, TheSingleAdjustmentReportsAFailedWriteAndItsUndoShiftsNothing) {
    auto photos = make_photos(1, true);
    photos[0]->set_exposure_time(TEN);
    {
        // The file goes after the time is set and before the command runs, so the adjustment
        // itself is what fails.
        ASSERT_EQ(g_unlink(photos[0]->get_master_filepath().c_str()), 0);
        SeenDialog seen;
        int answered = 0;
        answer_next_dialog(Gtk::RESPONSE_OK, &seen, &answered);
        manager()->execute(AdjustDateTimePhotoCommand::create(photos[0], 600, true));
        orvtest::pump_for(std::chrono::milliseconds(50));
        EXPECT_EQ(answered, 1);
        // Adjacent literals join into one string: a heading line, then the message. A single photo
        // gets this fixed sentence instead of the counted list used for several photos.
        EXPECT_EQ(seen.text, "Orvantello\n"
                             "Original photo could not be adjusted.");
        EXPECT_EQ(photos[0]->get_exposure_time(), TEN);
        ASSERT_TRUE(manager()->undo());
        orvtest::pump_for(std::chrono::milliseconds(50));
        // The counter is not reset after the first dialog, so it would reach 2 if a second one
        // were answered during the undo.
        EXPECT_EQ(answered, 1) << "nothing was shifted, so nothing is written back";
        // An undo that subtracted the shift regardless would leave TEN - 600, that is 09:50.
        EXPECT_EQ(photos[0]->get_exposure_time(), TEN);
    }
}

TEST_F(LibraryCommandsTest, TheSingleAdjustmentShiftsTheCurrentTimeBack) {
    auto photos = photos_at({TEN});
    manager()->execute(AdjustDateTimePhotoCommand::create(photos[0], 600, false));
    EXPECT_EQ(photos[0]->get_exposure_time(), TEN + 600);
    // Changes the time behind the command's back, to tell an undo that shifts from one that
    // restores a remembered value.
    photos[0]->set_exposure_time(TEN_TWENTY);
    ASSERT_TRUE(manager()->undo());
    // 10:20 minus 600 seconds is 10:10. An undo that put back the time from before the command
    // would give 10:00.
    EXPECT_EQ(photos[0]->get_exposure_time(), TEN_TWENTY - 600);
}

TEST_F(LibraryCommandsTest, SetDatesGiveAnEventOnlyToThePhotoWithATime) {
    // Both photos start undated and, as the next line checks, without an event, so any event found
    // later comes from the command.
    auto photos = photos_at({0, 0});
    ASSERT_EQ(photos[0]->get_event(), nullptr);
    // The count is compared with this starting value rather than with a fixed number, so events
    // that already exist do not matter.
    const int before = event_global->get_count();
    // Photos and times are matched by position: the first photo gets TEN, the second gets 0 and so
    // stays undated.
    manager()->execute(SetPhotoDatesCommand::create({photos[0], photos[1]}, {TEN, 0}));
    EXPECT_EQ(photos[0]->get_exposure_time(), TEN);
    ASSERT_NE(photos[0]->get_event(), nullptr);
    EXPECT_EQ(photos[1]->get_event(), nullptr);
    // Exactly one event is added, which rules out an extra one made for the undated photo.
    EXPECT_EQ(event_global->get_count(), before + 1);
    ASSERT_TRUE(manager()->undo());
    EXPECT_EQ(photos[0]->get_event(), nullptr);
    EXPECT_EQ(times_of(photos), (std::vector<int64_t>{0, 0}));
}

// ---------------------------------------------------------------------------
// Events

TEST_F(LibraryCommandsTest, MergingMovesEveryMediumIntoTheFirstNamedEvent) {
    // Two groups a day apart, three photos and two, so the counts 3, 2 and 5 tell the events apart
    // and show a full merge.
    std::vector<PhotoRow> a_rows = {stored(TEN), stored(TEN + 60), stored(TEN + 120)};
    std::vector<PhotoRow> b_rows = {stored(TEN + 86400), stored(TEN + 86460)};
    const EventID a = stored_event(a_rows[0]);
    // Only this event has a name. It is passed second to the command, so being chosen as the
    // target cannot be due to its position.
    const EventID b = stored_event(b_rows[0], std::string("Beach"));
    // The links are written straight into the table before start(), so that the events already
    // have their photos when they are fetched.
    for (const auto &row : a_rows)
        PhotoTable::get_instance()->set_event(row.photo_id, a);
    for (const auto &row : b_rows)
        PhotoTable::get_instance()->set_event(row.photo_id, b);
    start();
    std::shared_ptr<Event> event_a = event_global->fetch(a);
    std::shared_ptr<Event> event_b = event_global->fetch(b);
    ASSERT_TRUE(event_a && event_b);

    manager()->execute(MergeEventsCommand::create({ThumbnailView::create(event_a), ThumbnailView::create(event_b)}));
    for (const auto &row : a_rows)
        EXPECT_EQ(photo_of(row)->get_event(), event_b);
    // Three photos moved in plus the two it already had.
    EXPECT_EQ(event_b->get_media_count(), 5);

    ASSERT_TRUE(manager()->undo());
    // The emptied event A comes back (rebuilt through its proxy) with its three.
    std::shared_ptr<Event> back = photo_of(a_rows[0])->get_event();
    // The restored event is reached through one of its photos, because it need not be the object
    // that event_a points to.
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, event_b);
    EXPECT_EQ(back->get_media_count(), 3);
    for (const auto &row : a_rows)
        EXPECT_EQ(photo_of(row)->get_event(), back);
    // Undo takes out the three that came in and leaves the event's own two photos in place.
    EXPECT_EQ(event_b->get_media_count(), 2);
}

TEST_F(LibraryCommandsTest, OfTwoUnnamedEventsTheFirstIsTheMaster) {
    PhotoRow first = stored(TEN);
    PhotoRow second = stored(TEN + 86400);
    // Neither event gets a name here, so position in the list is all that is left to decide the
    // target.
    const EventID a = stored_event(first);
    const EventID b = stored_event(second);
    PhotoTable::get_instance()->set_event(first.photo_id, a);
    PhotoTable::get_instance()->set_event(second.photo_id, b);
    start();
    std::shared_ptr<Event> event_a = event_global->fetch(a);
    manager()->execute(
        MergeEventsCommand::create({ThumbnailView::create(event_a), ThumbnailView::create(event_global->fetch(b))}));
    // The second event's photo moves to the first event, and the first event's own photo stays
    // where it was.
    EXPECT_EQ(photo_of(second)->get_event(), event_a);
    EXPECT_EQ(photo_of(first)->get_event(), event_a);
}

TEST_F(LibraryCommandsTest, ANewEventIsShownBeforeItsPhotosMoveIn) {
    // The first two photos will share an event and the last two have none, so undo has two
    // different states to restore.
    auto photos = photos_at({TEN, TEN + 60, TEN + 86400, TEN + 86460});
    std::shared_ptr<Event> old_event = Event::create_empty_event(photos[0]);
    photos[0]->set_event(old_event);
    photos[1]->set_event(old_event);
    ASSERT_NE(old_event, nullptr);

    // The library window, which shows the new event's page.
    delete window_;
    // Cleared after the delete so that the fixture's own clean-up does not act on a dangling
    // pointer.
    window_ = nullptr;
    std::unique_ptr<LibraryWindow> library = LibraryWindow::create();
    std::vector<bool> shown_when_moved;
    // Records, at every alteration of a library photo, whether the window is already on the page
    // of an event other than the old one. The lambda holds references to locals of this test.
    sigc::connection watch = library_photo_global->signal_items_altered().connect([&](const AlterationMap &) {
        // The cast gives null when the current page is of another kind, and the next line counts
        // that as not shown.
        auto *page = dynamic_cast<EventPage *>(library->get_current_page());
        shown_when_moved.push_back(page != nullptr && page->get_event() != old_event);
    });
    manager()->execute(NewEventCommand::create(views_of(photos)));
    // Disconnected before the undo, whose own alterations would otherwise be recorded too.
    watch.disconnect();

    std::shared_ptr<Event> event = photos[0]->get_event();
    ASSERT_NE(event, nullptr);
    EXPECT_NE(event, old_event);
    for (const auto &photo : photos)
        EXPECT_EQ(photo->get_event(), event);
    // The first photo in the list given to the command becomes the new event's key photo.
    EXPECT_EQ(event->get_primary_source(), photos[0]);
    ASSERT_FALSE(shown_when_moved.empty());
    // Only the first entry matters for the order: the page must already be up when the first photo
    // changes. The check above it makes sure that there is an entry to look at.
    EXPECT_TRUE(shown_when_moved.front());

    ASSERT_TRUE(manager()->undo());
    ASSERT_NE(photos[0]->get_event(), nullptr);
    // The first two must share an event again. It is not compared with old_event, since an event
    // emptied by a move can come back as a new object, as in the merge test.
    EXPECT_EQ(photos[0]->get_event(), photos[1]->get_event());
    EXPECT_NE(photos[0]->get_event(), event);
    EXPECT_EQ(photos[2]->get_event(), nullptr);
    EXPECT_EQ(photos[3]->get_event(), nullptr);
    // Closes the window while the photos and events it may show are still held by this test.
    library.reset();
}

TEST_F(LibraryCommandsTest, RenameAndKeyPhotoAreUndone) {
    auto photos = photos_at({TEN, TEN + 60});
    std::shared_ptr<Event> event = Event::create_empty_event(photos[0]);
    photos[0]->set_event(event);
    photos[1]->set_event(event);
    event->rename(std::string("Old"));
    const std::shared_ptr<MediaSource> key = event->get_primary_source();
    // A precondition: if the second photo were already the key photo, setting it would change
    // nothing and the undo check would prove nothing.
    ASSERT_NE(key, photos[1]);
    manager()->execute(RenameEventCommand::create(event, "New"));
    EXPECT_EQ(event->get_raw_name(), std::optional<std::string>("New"));
    manager()->execute(SetKeyPhotoCommand::create(event, photos[1]));
    EXPECT_EQ(event->get_primary_source(), photos[1]);
    // Undo runs in reverse order, so the key photo goes back first and the name with the second
    // undo.
    ASSERT_TRUE(manager()->undo());
    EXPECT_EQ(event->get_primary_source(), key);
    ASSERT_TRUE(manager()->undo());
    EXPECT_EQ(event->get_raw_name(), std::optional<std::string>("Old"));
}

// ---------------------------------------------------------------------------
// Tags

TEST_F(LibraryCommandsTest, AddedTagsComeOffOnlyTheMediaThatLackedThem) {
    auto photos = photos_at({TEN, TEN + 60, TEN + 120});
    // One photo carries "a" beforehand. It is the one that must keep the tag when the command is
    // undone.
    Tag::for_name("a")->attach(photos[0]);
    auto command = AddTagsCommand::create({"a", "b"}, media_of(photos));
    EXPECT_EQ(command->get_name(), "Add Tags \"a\" and \"b\"");
    manager()->execute(command);
    std::shared_ptr<Tag> a = tag_global->fetch_by_name("a");
    std::shared_ptr<Tag> b = tag_global->fetch_by_name("b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->get_sources_count(), 3);
    EXPECT_EQ(b->get_sources_count(), 3);
    ASSERT_TRUE(manager()->undo());
    // All three carried "a" after the command, but undo takes it off just the two that gained it.
    EXPECT_EQ(a->get_sources(), MediaSourceList{photos[0]});
    // Accepts either outcome for the tag that nobody had before: gone altogether, or left with no
    // photos.
    EXPECT_EQ(tag_global->fetch_by_name("b") == nullptr || tag_global->fetch_by_name("b")->get_sources_count() == 0,
              true);

    // A tag that every medium carries adds nothing, and its undo takes nothing.
    auto again = AddTagsCommand::create({"a"}, {photos[0]});
    manager()->execute(again);
    ASSERT_TRUE(manager()->undo());
    EXPECT_TRUE(a->contains(photos[0]));
}

TEST_F(LibraryCommandsTest, ADeletedTagComesBackWithItsPhotos) {
    auto photos = photos_at({TEN, TEN + 1, TEN + 2, TEN + 3, TEN + 4});
    Tag::for_name("five")->attach_many(media_of(photos));
    std::shared_ptr<Tag> tag = tag_global->fetch_by_name("five");
    auto command = DeleteTagCommand::create(tag);
    // The explanation is read before execution, while the tag still has its five photos to count.
    EXPECT_EQ(command->get_explanation(), "Remove the tag \"five\" from 5 photos");
    manager()->execute(command);
    EXPECT_EQ(tag_global->fetch_by_name("five"), nullptr);
    ASSERT_TRUE(manager()->undo());
    // Looked up by name again, because the old pointer refers to the deleted tag and need not be
    // the restored one.
    std::shared_ptr<Tag> back = tag_global->fetch_by_name("five");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->get_sources_count(), 5);
    for (const auto &photo : photos)
        EXPECT_TRUE(back->contains(photo));
    // Redo has to remove the tag that undo brought back, whichever object that is.
    ASSERT_TRUE(manager()->redo());
    EXPECT_EQ(tag_global->fetch_by_name("five"), nullptr);
}

TEST_F(LibraryCommandsTest, ModifyingTagsDetachesAndAttachesTheDifference) {
    auto photos = photos_at({TEN});
    // The photo starts with x and y and is to end with y and z, which covers a tag removed, a tag
    // kept and a tag added.
    std::shared_ptr<Tag> x = Tag::for_name("x"), y = Tag::for_name("y"), z = Tag::for_name("z");
    x->attach(photos[0]);
    y->attach(photos[0]);
    auto names = [&] {
        std::vector<std::string> found;
        // A missing result counts as no tags. value_or() returns a list by value, and the loop
        // keeps that list alive while it runs.
        for (const auto &tag : tag_global->fetch_sorted_for_source(photos[0]).value_or(TagList{}))
            found.push_back(tag->get_name());
        return found;
    };
    // The command is given the complete wanted set, not the changes, and has to work out that x
    // goes and z comes.
    manager()->execute(ModifyTagsCommand::create(photos[0], {y, z}));
    EXPECT_EQ(names(), (std::vector<std::string>{"y", "z"}));
    ASSERT_TRUE(manager()->undo());
    EXPECT_EQ(names(), (std::vector<std::string>{"x", "y"}));
}

TEST_F(LibraryCommandsTest, ARefusedTagRenameSaysSoOnceAndItsUndoSaysNothing) {
    auto photos = photos_at({TEN});
    std::shared_ptr<Tag> first = Tag::for_name("first");
    // "second" has to exist before the rename, since the clash with it is what gets the rename
    // refused.
    Tag::for_name("second")->attach(photos[0]);
    first->attach(photos[0]);
    {
        SeenDialog seen;
        int answered = 0;
        answer_next_dialog(Gtk::RESPONSE_OK, &seen, &answered);
        manager()->execute(RenameTagCommand::create(first, "second"));
        orvtest::pump_for(std::chrono::milliseconds(50));
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(seen.text, "Orvantello\n"
                             "Unable to rename tag to \"second\" because the tag already exists.");
        EXPECT_EQ(first->get_name(), "first");
        // Arranged although no dialog is expected: if undo did open one, it would be answered and
        // the counter would reach 2, instead of the test hanging.
        const unsigned timer = answer_next_dialog(Gtk::RESPONSE_OK, &seen, &answered);
        ASSERT_TRUE(manager()->undo());
        orvtest::pump_for(std::chrono::milliseconds(50));
        // The unused answer has to be removed, or it would stay in the main loop with pointers to
        // seen and answered after they go out of scope.
        g_source_remove(timer);
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(first->get_name(), "first");
    }
}

TEST_F(LibraryCommandsTest, RenamingATagIsUndone) {
    auto photos = photos_at({TEN});
    std::shared_ptr<Tag> tag = Tag::for_name("old");
    tag->attach(photos[0]);
    manager()->execute(RenameTagCommand::create(tag, "new"));
    EXPECT_EQ(tag->get_name(), "new");
    ASSERT_TRUE(manager()->undo());
    EXPECT_EQ(tag->get_name(), "old");
}

TEST_F(LibraryCommandsTest, DestroyingATaggedPhotoEmptiesBothStacks) {
    // Runs the same check for both commands that put a tag on photos, since each keeps hold of the
    // photos it was given.
    for (bool tag_untag : {false, true}) {
        SCOPED_TRACE(tag_untag ? "tag photos" : "add tags");
        auto photos = photos_at({TEN, TEN + 60});
        if (tag_untag)
            manager()->execute(TagUntagPhotosCommand::create(Tag::for_name("t"), media_of(photos), 2, true));
        else
            manager()->execute(AddTagsCommand::create({"t"}, media_of(photos)));
        // Confirms that the command did reach the photo about to be destroyed.
        EXPECT_TRUE(tag_global->fetch_by_name("t")->contains(photos[1]));
        // Without something to undo at this point, the checks for empty stacks below would pass
        // for no reason.
        ASSERT_TRUE(manager()->can_undo());
        // The command in the history refers to this photo, so it can no longer be undone
        // faithfully; the history is dropped rather than left with a dead item.
        library_photo_global->destroy_marked(library_photo_global->mark(photos[1]), false);
        EXPECT_FALSE(manager()->can_undo());
        EXPECT_FALSE(manager()->can_redo());
    }
}

TEST_F(LibraryCommandsTest, UntaggingIsUndone) {
    auto photos = photos_at({TEN, TEN + 60});
    std::shared_ptr<Tag> tag = Tag::for_name("t");
    tag->attach_many(media_of(photos));
    // The final false selects removal; the same command with true adds the tag, as in the test
    // above.
    auto command = TagUntagPhotosCommand::create(tag, media_of(photos), 2, false);
    EXPECT_EQ(command->get_name(), "Remove Tag \"t\" From Photos");
    manager()->execute(command);
    // Holds both when the tag vanished with its last photo and when it survives without this one.
    // The && keeps contains() from being called on null.
    EXPECT_FALSE(tag_global->fetch_by_name("t") && tag_global->fetch_by_name("t")->contains(photos[0]));
    ASSERT_TRUE(manager()->undo());
    // Fetched by name, not through the earlier pointer, since the tag may have been rebuilt by the
    // undo.
    EXPECT_EQ(tag_global->fetch_by_name("t")->get_sources_count(), 2);
}

// ---------------------------------------------------------------------------
// Albums and saved searches

TEST_F(LibraryCommandsTest, ARecreatedAlbumKeepsItsIdNameMembersAndTime) {
    auto photos = photos_at({TEN, TEN + 60, TEN + 120});
    auto command = NewAlbumCommand::create("Trip", ids_of(photos));
    EXPECT_EQ(command->get_name(), "Create Album \"Trip\"");
    manager()->execute(command);
    std::shared_ptr<Album> album = album_global->fetch_by_name("Trip");
    ASSERT_NE(album, nullptr);
    // Id and creation time are noted before the undo deletes the album, for comparison with the
    // one that redo makes.
    const AlbumID id = album->get_album_id();
    const int64_t created = album->get_time_created();
    EXPECT_EQ(member_ids(album).size(), 3u);

    ASSERT_TRUE(manager()->undo());
    EXPECT_EQ(album_global->fetch_by_name("Trip"), nullptr);
    ASSERT_TRUE(manager()->redo());
    std::shared_ptr<Album> back = album_global->fetch_by_name("Trip");
    ASSERT_NE(back, nullptr);
    // Redo brings back the same id, unlike an undone search deletion, which gets a new one.
    EXPECT_EQ(back->get_album_id().id, id.id);
    EXPECT_EQ(back->get_time_created(), created);
    // The first object is still held here, so its member list serves as the expected value even
    // though that album was deleted.
    EXPECT_EQ(member_ids(back), member_ids(album));
}

TEST_F(LibraryCommandsTest, ATakenAlbumNameCreatesNothingAndItsUndoDoesNothing) {
    auto photos = photos_at({TEN});
    std::shared_ptr<Album> existing = album_global->create_album("Trip", ids_of(photos));
    ASSERT_NE(existing, nullptr);
    // Counting all albums also catches one created under some altered name, which a lookup of
    // "Trip" would miss.
    const size_t before = album_global->get_all().size();
    manager()->execute(NewAlbumCommand::create("Trip", std::nullopt));
    EXPECT_EQ(album_global->get_all().size(), before);
    // The command still takes its place in the history, so undo returns true. It must not delete
    // by name, or it would remove the existing album.
    ASSERT_TRUE(manager()->undo());
    EXPECT_EQ(album_global->fetch_by_name("Trip"), existing);
}

TEST_F(LibraryCommandsTest, UndoingADeletionWhoseNameWasTakenSaysSo) {
    auto photos = photos_at({TEN});
    std::shared_ptr<Album> album = album_global->create_album("Trip", ids_of(photos));
    manager()->execute(DeleteAlbumCommand::create(album));
    EXPECT_EQ(album_global->fetch_by_name("Trip"), nullptr);
    // Takes the freed name with a new album, so that the undo below cannot restore the old one
    // under it.
    album_global->create_album("Trip", std::nullopt);
    {
        SeenDialog seen;
        int answered = 0;
        answer_next_dialog(Gtk::RESPONSE_OK, &seen, &answered);
        // Returns true even though the restore is refused; the refusal shows in the dialog alone.
        ASSERT_TRUE(manager()->undo());
        orvtest::pump_for(std::chrono::milliseconds(50));
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(seen.text, "Orvantello\n"
                             "An album named \"Trip\" already exists.");
    }
}

TEST_F(LibraryCommandsTest, AddingToAnAlbumCountsTheGivenIdsAndUndoRemovesOnlyTheAdded) {
    auto photos = photos_at({TEN, TEN + 1, TEN + 2, TEN + 3});
    // The album starts with the first two photos, and the command is then given all four ids, so
    // half of them are already members.
    std::shared_ptr<Album> album = album_global->create_album("Trip", ids_of({photos[0], photos[1]}));
    auto command = AlbumAddRemoveSourcesCommand::create(album, ids_of(photos), true);
    EXPECT_EQ(command->get_name(), "Add Photos to Album \"Trip\"");
    EXPECT_EQ(command->get_explanation(), "Add the selected photos to the album \"Trip\"");
    manager()->execute(command);
    // Four, not six: ids that are already members are not counted again.
    EXPECT_EQ(album->get_sources_count(), 4);
    ASSERT_TRUE(manager()->undo());
    // Undo takes out the last two photos. Removing everything the command was given would leave
    // the album empty.
    EXPECT_EQ(member_ids(album), (std::set<std::string>{photos[0]->get_source_id(), photos[1]->get_source_id()}));

    // Removing media the album does not hold changes nothing either way.
    auto removal = AlbumAddRemoveSourcesCommand::create(album, ids_of({photos[2], photos[3]}), false);
    manager()->execute(removal);
    ASSERT_TRUE(manager()->undo());
    // If undo put back all the ids it was given, the album would end with four photos that it
    // never lost.
    EXPECT_EQ(album->get_sources_count(), 2);
}

TEST_F(LibraryCommandsTest, RenamingAnAlbumIsUndone) {
    auto photos = photos_at({TEN});
    std::shared_ptr<Album> album = album_global->create_album("Trip", ids_of(photos));
    manager()->execute(RenameAlbumCommand::create(album, "Journey"));
    EXPECT_EQ(album->get_name(), "Journey");
    ASSERT_TRUE(manager()->undo());
    EXPECT_EQ(album->get_name(), "Trip");
}

TEST_F(LibraryCommandsTest, ASearchRenameToATakenNameSaysSoAndItsUndoSaysNothing) {
    start();
    // The searches are created after start(), and no photos are needed, because the names alone
    // decide the outcome.
    auto sea = SavedSearchTable::get_instance()->create("Sea", SearchOperator::ANY, nullptr);
    SavedSearchTable::get_instance()->create("Sun", SearchOperator::ANY, nullptr);
    {
        SeenDialog seen;
        int answered = 0;
        answer_next_dialog(Gtk::RESPONSE_OK, &seen, &answered);
        manager()->execute(RenameSavedSearchCommand::create(sea, "Sun"));
        orvtest::pump_for(std::chrono::milliseconds(50));
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(seen.text, "Orvantello\n"
                             "Unable to rename search to \"Sun\" because the search already exists.");
        EXPECT_EQ(sea->get_name(), "Sea");
        // As with the refused tag rename, this spare answer would reveal an unwanted dialog by
        // raising the counter, and it is removed afterwards because it points to locals.
        const unsigned timer = answer_next_dialog(Gtk::RESPONSE_OK, &seen, &answered);
        ASSERT_TRUE(manager()->undo());
        orvtest::pump_for(std::chrono::milliseconds(50));
        g_source_remove(timer);
        EXPECT_EQ(answered, 1);
    }
    // The same search object is renamed to a free name, showing that the earlier refusal left it
    // usable.
    manager()->execute(RenameSavedSearchCommand::create(sea, "Shore"));
    EXPECT_EQ(sea->get_name(), "Shore");
    // Asks the table as well as the object, so that a rename reaching just one of the two is
    // noticed.
    EXPECT_TRUE(SavedSearchTable::get_instance()->exists("Shore"));
    ASSERT_TRUE(manager()->undo());
    EXPECT_EQ(sea->get_name(), "Sea");
    EXPECT_FALSE(SavedSearchTable::get_instance()->exists("Shore"));
}

TEST_F(LibraryCommandsTest, ADeletedSearchComesBackOnlyUnderAFreeName) {
    start();
    SavedSearchTable *table = SavedSearchTable::get_instance();
    auto sea = table->create("Sea", SearchOperator::ALL, nullptr);
    table->create("Sun", SearchOperator::ANY, nullptr);
    // Copied before the deletion, because the object itself carries a different id once it has
    // been restored.
    const SavedSearchID first_id = sea->get_saved_search_id();
    manager()->execute(DeleteSavedSearchCommand::create(sea));
    EXPECT_FALSE(table->exists("Sea"));
    // Reads the database directly, since exists() alone would not show whether the stored row is
    // gone.
    EXPECT_EQ(query("SELECT COUNT(*) FROM SavedSearchDBTable WHERE name='Sea'"), "0");

    // Undone while the name is free: back under a new id, stored again.
    ASSERT_TRUE(manager()->undo());
    EXPECT_TRUE(table->exists("Sea"));
    // The restore reuses the same object but gives it a new id, so code that kept the old id would
    // no longer find the search.
    EXPECT_NE(sea->get_saved_search_id(), first_id);
    EXPECT_EQ(query("SELECT name FROM SavedSearchDBTable WHERE id=" + std::to_string(sea->get_saved_search_id().id)),
              "Sea");
    // Redo must delete by the id given at the restore; the first id no longer matches a row.
    ASSERT_TRUE(manager()->redo());
    EXPECT_FALSE(table->exists("Sea"));

    // Delete A, create another A: the undo says so, stores nothing and empties
    // the history, so that no redo can take the newer search away.
    auto newer = table->create("Sea", SearchOperator::ANY, nullptr);
    {
        SeenDialog seen;
        int answered = 0;
        answer_next_dialog(Gtk::RESPONSE_OK, &seen, &answered);
        ASSERT_TRUE(manager()->undo());
        orvtest::pump_for(std::chrono::milliseconds(50));
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(seen.text, "Orvantello\nA saved search named \"Sea\" already exists.");
        // The one row is the newer search; a second would mean that the old one had been stored
        // beside it.
        EXPECT_EQ(query("SELECT COUNT(*) FROM SavedSearchDBTable WHERE name='Sea'"), "1");
        EXPECT_TRUE(table->exists("Sea"));
        // The two are "Sun" and the newer "Sea".
        EXPECT_EQ(table->get_count(), 2);
        // Both searches have the same name, so they are told apart by pointer. The list is kept in
        // a local so that find() and end() work on one container.
        const auto all = table->get_all();
        EXPECT_NE(std::find(all.begin(), all.end(), newer), all.end());
        EXPECT_EQ(std::find(all.begin(), all.end(), sea), all.end());
        EXPECT_FALSE(manager()->can_undo());
        // A redo left over here would delete "Sea" again, and by now that name belongs to the
        // newer search.
        EXPECT_FALSE(manager()->can_redo());
    }
}
