// The backing-photo, video and event tables.
#include <gtest/gtest.h>

#include <csignal>

#include "CatalogueTestSupport.h"
#include "Orientation.h"
#include "Rating.h"
#include "db/BackingPhotoTable.h"
#include "db/EventTable.h"
#include "db/VideoTable.h"
#include "photos/PhotoFileFormat.h"

using dbtest::CatalogueTest;

namespace {

// ---- Backing photos ----

class BackingPhotoTableTest : public CatalogueTest {
protected:
    // The base set-up has to come first, so that the table is asked for only once the fixture's
    // catalogue is ready. GoogleTest builds a new fixture for each test, so the pointer is fetched
    // anew every time.
    void SetUp() override {
        CatalogueTest::SetUp();
        table = BackingPhotoTable::get_instance();
    }
    // Builds a state in which only the path varies. The other fields get fixed, mutually different
    // values, so a reader that mixed up two columns would fail the comparisons in AddAndFetch.
    static BackingPhotoState state(const std::string &path) {
        BackingPhotoState s;
        s.filepath = path;
        s.filesize = 2048;
        s.timestamp = 1700000100;
        s.file_format = PhotoFileFormat::TIFF;
        s.dim = Dimensions(30, 20);
        s.original_orientation = Orientation::LEFT_TOP;
        return s;
    }
    BackingPhotoTable *table = nullptr;
};

TEST_F(BackingPhotoTableTest, AddAndFetch) {
    // Taken before the insert and in whole seconds, so the row's creation time may equal it but
    // not lie below it.
    const int64_t before = time(nullptr);
    const BackingPhotoRow added = table->add(state("/edits/a.tif"));
    EXPECT_TRUE(added.id.is_valid());
    EXPECT_GE(added.time_created, before);

    const std::optional<BackingPhotoRow> row = table->fetch(added.id);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->id, added.id);
    EXPECT_EQ(row->time_created, added.time_created);
    EXPECT_EQ(row->state.filepath, "/edits/a.tif");
    EXPECT_EQ(row->state.filesize, 2048);
    EXPECT_EQ(row->state.timestamp, 1700000100);
    EXPECT_EQ(row->state.file_format, PhotoFileFormat::TIFF);
    EXPECT_EQ(row->state.dim, Dimensions(30, 20));
    EXPECT_EQ(row->state.original_orientation, Orientation::LEFT_TOP);

    // An id without a row is an ordinary result, an empty optional, and not an error.
    EXPECT_EQ(table->fetch(BackingPhotoID(999)), std::nullopt);
}

TEST_F(BackingPhotoTableTest, ASecondRowForOnePathRaisesLimits) {
    table->add(state("/edits/a.tif"));
    try {
        // The second insert of the same path must throw. If it returns, FAIL() ends the test at
        // once. SQLite's constraint code 19 arrives as DatabaseError::LIMITS.
        table->add(state("/edits/a.tif"));
        FAIL();
    } catch (const DatabaseError &err) {
        EXPECT_EQ(err.code(), DatabaseError::LIMITS);
        // Only the prefix is compared, because the text after the code comes from SQLite. The
        // table name inside the message is not spelled like the class, so the literal has to match
        // the message and not the class name.
        EXPECT_TRUE(g_str_has_prefix(err.what().c_str(), "(PhotoBackingTable.add) [19] - ")) << err.what();
    }
}

TEST_F(BackingPhotoTableTest, OnlySetFilepathMovesARow) {
    const BackingPhotoID id = table->add(state("/edits/a.tif")).id;
    // The new state differs in path, size, format and dimensions. After update() the last three
    // have changed while the path is still /edits/a.tif, so a caller that moves a file must also
    // call set_filepath().
    BackingPhotoState changed = state("/elsewhere/b.tif");
    changed.filesize = 1;
    changed.file_format = PhotoFileFormat::UNKNOWN;
    changed.dim = Dimensions(7, 9);
    table->update(id, changed);
    BackingPhotoRow row = *table->fetch(id);
    EXPECT_EQ(row.state.filepath, "/edits/a.tif");
    EXPECT_EQ(row.state.filesize, 1);
    EXPECT_EQ(row.state.dim, Dimensions(7, 9));
    EXPECT_EQ(row.state.file_format, PhotoFileFormat::UNKNOWN);
    // Read with raw SQL because the enum comparison above can't show the stored number: UNKNOWN is
    // kept as -1.
    EXPECT_EQ(query("SELECT file_format FROM BackingPhotoTable"), "-1");

    table->set_filepath(id, "/elsewhere/b.tif");
    // The timestamp comes before the file size in the argument list: 5 is read back as the
    // timestamp and 6 as the size. Both are integers, so the compiler would not notice a swap.
    table->update_attributes(id, 5, 6);
    row = *table->fetch(id);
    EXPECT_EQ(row.state.filepath, "/elsewhere/b.tif");
    EXPECT_EQ(row.state.timestamp, 5);
    EXPECT_EQ(row.state.filesize, 6);
    table->update_timestamp(id, 8);
    EXPECT_EQ(table->fetch(id)->state.timestamp, 8);

    table->remove(id);
    EXPECT_EQ(table->fetch(id), std::nullopt);
    // Removing or updating an id that no longer has a row changes nothing and raises nothing, so
    // callers need not check for the row first.
    EXPECT_NO_THROW(table->remove(id));
    EXPECT_NO_THROW(table->update(id, changed));
}

TEST_F(BackingPhotoTableTest, AFailingReadRaises) {
    table->add(state("/edits/a.tif"));
    // Makes the next read fail with SQLite's interrupt code 9. fetch() has to report that as an
    // ABORT error; an empty optional would look the same as a missing row.
    dbtest::interrupt_after(0);
    try {
        table->fetch(BackingPhotoID(1));
        FAIL();
    } catch (const DatabaseError &err) {
        EXPECT_EQ(err.code(), DatabaseError::ABORT);
        EXPECT_TRUE(g_str_has_prefix(err.what().c_str(), "(BackingPhotoTable.fetch_for_photo) [9] - ")) << err.what();
    }
    // The progress handler belongs to the connection, not to one statement, so it is taken off
    // again before anything else uses the database.
    sqlite3_progress_handler(DatabaseTable::db, 0, nullptr, nullptr);
}

// ---- Videos ----

class VideoTableTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        table = VideoTable::get_instance();
    }
    // A row with every field that the tests compare set away from its default. The event 8, the
    // flags 4 and the rating are there to show that add() does not store them: a new video reads
    // back with no event, no flags and UNRATED.
    static VideoRow sample(const std::string &path) {
        VideoRow row;
        row.filepath = path;
        row.filesize = 1 << 20;
        row.timestamp = 1700000000;
        row.width = 1920;
        row.height = 1080;
        row.clip_duration = 12.5;
        row.is_interpretable = true;
        row.exposure_time = 1600000000;
        row.import_id = ImportID(1650000000);
        row.event_id = EventID(8);
        row.md5 = "video-md5";
        row.rating = Rating::THREE; // not written by add
        row.title = "clip";
        row.flags = 4;
        return row;
    }
    VideoTable *table = nullptr;
};

TEST_F(VideoTableTest, AddedRowReadsBack) {
    VideoRow row = sample("/videos/a.avi");
    const VideoID id = table->add(row);
    ASSERT_TRUE(id.is_valid());
    // add() also writes into the row it is given: it fills in the new id, resets the event from 8
    // to the invalid id and the flags from 4 to 0. That is why the parameter can't be a temporary.
    EXPECT_EQ(row.video_id, id);
    EXPECT_EQ(row.event_id, EventID()) << "a new video belongs to no event";
    EXPECT_EQ(row.flags, 0u);

    // Runs the same expectations over the single-row reader and the list reader, so the two can't
    // drift apart in how they decode a column.
    for (const VideoRow &read : {*table->get_row(id), table->get_all().at(0)}) {
        EXPECT_EQ(read.video_id, id);
        EXPECT_EQ(read.filepath, "/videos/a.avi");
        EXPECT_EQ(read.filesize, 1 << 20);
        EXPECT_EQ(read.width, 1920);
        EXPECT_EQ(read.height, 1080);
        EXPECT_DOUBLE_EQ(read.clip_duration, 12.5);
        EXPECT_TRUE(read.is_interpretable);
        EXPECT_EQ(read.exposure_time, 1600000000);
        EXPECT_EQ(read.import_id, ImportID(1650000000));
        EXPECT_EQ(read.event_id, EventID());
        EXPECT_EQ(read.md5, "video-md5");
        EXPECT_EQ(read.time_created, row.time_created);
        EXPECT_EQ(read.rating, Rating::UNRATED);
        EXPECT_EQ(read.title, "clip");
        // Backlinks that were never set read as no value, which differs from the empty text left
        // by update_backlinks() with null.
        EXPECT_EQ(read.backlinks, std::nullopt);
        EXPECT_EQ(read.time_reimported, 0);
        EXPECT_EQ(read.flags, 0u);
    }
    // The lookup goes by path; the test creates no file on disk under this name.
    const auto file = Gio::File::create_for_path("/videos/a.avi");
    EXPECT_EQ(table->get_id(file), id);
    EXPECT_TRUE(table->is_video_stored(file));
    EXPECT_FALSE(table->is_video_stored(Gio::File::create_for_path("/videos/none.avi")));
    EXPECT_EQ(table->get_row(VideoID(99)), std::nullopt);
    EXPECT_EQ(table->get_videos(), std::vector<VideoID>{id});
}

TEST_F(VideoTableTest, AStoredFileGivesTheInvalidIdAndLeavesTheRow) {
    VideoRow first = sample("/videos/a.avi");
    table->add(first);
    VideoRow again = sample("/videos/a.avi");
    // For a path already stored, add() reports the invalid id instead of throwing, unlike the
    // backing-photo table. The caller's row keeps its event 8, flags 4 and zero creation time, so
    // the fields are only rewritten once the insert has succeeded.
    EXPECT_EQ(table->add(again), VideoID());
    EXPECT_EQ(again.video_id, VideoID());
    EXPECT_EQ(again.event_id, EventID(8));
    EXPECT_EQ(again.time_created, 0);
    EXPECT_EQ(again.flags, 4u);
    EXPECT_EQ(table->get_row_count(), 1);
}

TEST_F(VideoTableTest, StoredValuesAreReadByTheirRules) {
    VideoRow row = sample("/videos/a.avi");
    const VideoID id = table->add(row);
    // Raw SQL puts in values that the setters would not normally give. The 2 is not 1 and so reads
    // as false, and the rating 12 is brought down to the highest one, FIVE.
    exec("UPDATE VideoTable SET is_interpretable = 2, rating = 12");
    VideoRow read = *table->get_row(id);
    EXPECT_FALSE(read.is_interpretable) << "only 1 reads as true";
    EXPECT_EQ(read.rating, Rating::FIVE);

    table->set_title(id, nullptr);
    table->update_backlinks(id, nullptr);
    table->set_rating(id, Rating::REJECTED);
    // SQLite integers are signed 64-bit, so a value with all 64 bits set has no positive form
    // there. The reader must turn what is stored back into the same unsigned number.
    table->set_flags(id, 0xFFFFFFFFFFFFFFFFull);
    table->update_is_interpretable(id, true);
    table->set_exposure_time(id, 11);
    table->set_timestamp(id, 12);
    table->set_filepath(id, "/videos/b.avi");
    EXPECT_TRUE(table->set_event(id, EventID(3)));
    read = *table->get_row(id);
    EXPECT_EQ(read.title, "") << "a null title is stored as the empty text, which is not null";
    EXPECT_EQ(read.backlinks, "");
    EXPECT_EQ(read.rating, Rating::REJECTED);
    EXPECT_EQ(read.flags, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_TRUE(read.is_interpretable);
    EXPECT_EQ(read.exposure_time, 11);
    EXPECT_EQ(read.timestamp, 12);
    EXPECT_EQ(read.filepath, "/videos/b.avi");
    EXPECT_EQ(read.event_id, EventID(3));
}

TEST_F(VideoTableTest, EventsAndDuplicates) {
    EXPECT_TRUE(table->get_event_source_ids(EventID(3)).empty());
    // Dropping an event that no video belongs to still counts as success.
    EXPECT_TRUE(table->drop_event(EventID(3)));
    // Two videos share both checksum and event, while video 7 has another of each and must stay in
    // event 4 when event 3 is dropped. Id 255 shows the source id format: sixteen hexadecimal
    // digits padded with zeros, ending in ff.
    exec("INSERT INTO VideoTable (id, filename, md5, event_id) VALUES (1, '/v/1', 'same', 3), "
         "(255, '/v/255', 'same', 3), (7, '/v/7', 'other', 4)");
    EXPECT_EQ(table->get_event_source_ids(EventID(3)),
              (std::vector<std::string>{"video-0000000000000001", "video-00000000000000ff"}));
    EXPECT_TRUE(table->has_duplicate("same"));
    EXPECT_FALSE(table->has_duplicate("none"));
    EXPECT_EQ(table->get_duplicate_ids("same"), (std::vector<VideoID>{VideoID(1), VideoID(255)}));
    EXPECT_TRUE(table->get_duplicate_ids("none").empty());
    EXPECT_TRUE(table->drop_event(EventID(3)));
    EXPECT_TRUE(table->get_event_source_ids(EventID(3)).empty());
    EXPECT_EQ(table->get_event_source_ids(EventID(4)), std::vector<std::string>{"video-0000000000000007"});
}

TEST_F(VideoTableTest, Removal) {
    VideoRow a = sample("/videos/a.avi");
    VideoRow b = sample("/videos/b.avi");
    table->add(a);
    table->add(b);
    EXPECT_NO_THROW(table->remove(VideoID(999)));
    // The id is usable here because add() wrote it into the row.
    table->remove(a.video_id);
    table->remove_by_file(Gio::File::create_for_path("/videos/b.avi"));
    EXPECT_EQ(table->get_row_count(), 0);
}

TEST(VideoValues, SourceIds) {
    EXPECT_EQ(VideoID::upgrade_video_id_to_source_id(VideoID(26)), "video-000000000000001a");
    // A negative id is printed as its 64-bit two's complement pattern, so -1 gives sixteen f
    // digits and no minus sign. For comparison, 26 is 1a in hexadecimal.
    EXPECT_EQ(VideoID::upgrade_video_id_to_source_id(VideoID(-1)), "video-ffffffffffffffff");
    // The hash is not the id itself: id 1 gives 268435456, which is 2 to the power of 28.
    EXPECT_EQ(std::hash<VideoID>()(VideoID(1)), 268435456u);
}

// Stores 200 videos, enough for a list read to be cut off partway. The inserts share one
// transaction, so SQLite commits once and not 200 times.
class VideoListFaultTest : public VideoTableTest {
protected:
    void SetUp() override {
        VideoTableTest::SetUp();
        DatabaseTable::begin_transaction();
        for (int i = 0; i < 200; i++) {
            VideoRow row = sample("/videos/" + std::to_string(i) + ".avi");
            table->add(row);
        }
        DatabaseTable::commit_transaction();
    }
};

TEST_F(VideoListFaultTest, FailedStepsStopInsteadOfShorteningTheList) {
    // The statement runs in a child process, so neither the interrupt set there nor the fatal
    // signal reaches this one. If get_all() returned a shortened list, _exit(0) would end the
    // child normally and the check for SIGTRAP would fail. The message is a regular expression,
    // hence the escaped brackets.
    EXPECT_EXIT(
        {
            dbtest::interrupt_after(1500);
            table->get_all();
            _exit(0);
        },
        testing::KilledBySignal(SIGTRAP), "VideoTable.get_all: \\[9\\] interrupted");
    // All 200 rows carry the checksum from sample(), so this query also has a long list to walk
    // when it is interrupted.
    EXPECT_EXIT(
        {
            dbtest::interrupt_after(200);
            table->get_duplicate_ids("video-md5");
            _exit(0);
        },
        testing::KilledBySignal(SIGTRAP), "VideoTable.get_duplicate_ids: \\[9\\] interrupted");
    // get_videos() throws instead of ending the process, so it can be tested here without a child.
    // The handler is then set on this process's own connection and must be removed before the full
    // list is read below.
    dbtest::interrupt_after(200);
    EXPECT_THROW(table->get_videos(), DatabaseError);
    sqlite3_progress_handler(DatabaseTable::db, 0, nullptr, nullptr);
    EXPECT_EQ(table->get_all().size(), 200u);
}

// ---- Events ----

class EventTableTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        table = EventTable::get_instance();
    }
    EventTable *table = nullptr;
};

TEST_F(EventTableTest, CreateAndRead) {
    const int64_t before = time(nullptr);
    const EventRow created = table->create("thumb000000000000002a");
    EXPECT_TRUE(created.event_id.is_valid());
    EXPECT_EQ(created.name, std::nullopt);
    EXPECT_GE(created.time_created, before);
    // create() stores the key media only as a source id and leaves the older photo id column NULL.
    EXPECT_EQ(query("SELECT primary_photo_id FROM EventTable"), "NULL");

    const EventRow row = *table->get_row(created.event_id);
    EXPECT_EQ(row.event_id, created.event_id);
    EXPECT_EQ(row.name, std::nullopt);
    EXPECT_EQ(row.time_created, created.time_created);
    EXPECT_EQ(row.primary_source_id, "thumb000000000000002a");
    EXPECT_EQ(table->get_time_created(created.event_id), created.time_created);

    EXPECT_EQ(table->get_row(EventID(99)), std::nullopt);
    // The creation time has no empty form: an unknown event gives 0, where the row and the name
    // give an empty optional.
    EXPECT_EQ(table->get_time_created(EventID(99)), 0);
    EXPECT_EQ(table->get_name(EventID(99)), std::nullopt);
}

TEST_F(EventTableTest, KeyMediaOfStoredRows) {
    // The first two members are SQL literals pasted into the INSERT as they stand, so text carries
    // its own quotes and NULL is a real null. The third is the key media expected from the
    // readers.
    struct Case {
        const char *primary_photo_id;
        const char *primary_source_id;
        std::optional<std::string> key_media;
    };
    // A well-formed source id wins over the photo id: 5 beside thumb...09 gives thumb...09.
    // Otherwise the photo id is turned into one, 42 becoming thumb...2a, unless it is -1, which
    // means no key media. A NULL photo id counts as 0, and 'videos' shows that starting with
    // "video" is not enough.
    const Case cases[] = {
        // Upgraded catalogues hold 0 in primary_source_id and the photo id beside it.
        {"42", "0", "thumb000000000000002a"},
        {"42", "NULL", "thumb000000000000002a"},
        {"-1", "'not a source id'", std::nullopt},
        {"-1", "''", std::nullopt},
        {"NULL", "NULL", "thumb0000000000000000"},
        {"-1", "'video-00000000000000ff'", "video-00000000000000ff"},
        {"5", "'thumb0000000000000009'", "thumb0000000000000009"},
        {"5", "'videos'", "thumb0000000000000005"},
    };
    // The ids rise in the order of the cases, and the list check below relies on get_events()
    // returning the rows in that order.
    int64_t id = 100;
    for (const Case &c : cases) {
        exec("INSERT INTO EventTable (id, name, primary_photo_id, time_created, primary_source_id) VALUES (" +
             std::to_string(id) + ", 'n', " + c.primary_photo_id + ", 1, " + c.primary_source_id + ")");
        EXPECT_EQ(table->get_row(EventID(id))->primary_source_id, c.key_media)
            << c.primary_photo_id << " / " << c.primary_source_id;
        id++;
    }
    const std::vector<EventRow> all = table->get_events();
    ASSERT_EQ(all.size(), std::size(cases));
    for (size_t i = 0; i < all.size(); i++)
        EXPECT_EQ(all[i].primary_source_id, cases[i].key_media) << i;

    // The plain reader gives the stored text without the rule.
    EXPECT_EQ(table->get_primary_source_id(EventID(100)), "0");
    EXPECT_EQ(table->get_primary_source_id(EventID(101)), std::nullopt);
}

TEST_F(EventTableTest, RenamingToNothing) {
    const EventID id = table->create("video-0000000000000001").event_id;
    EXPECT_TRUE(table->rename(id, "Holiday"));
    EXPECT_EQ(table->get_name(id), "Holiday");
    EXPECT_EQ(table->get_row(id)->name, "Holiday");
    // A null name is stored as empty text. get_name() and get_row() turn that into no value, but
    // get_events() passes the empty text on, so code using the list must handle both forms.
    EXPECT_TRUE(table->rename(id, nullptr));
    EXPECT_EQ(table->get_name(id), std::nullopt);
    EXPECT_EQ(table->get_row(id)->name, std::nullopt);
    EXPECT_EQ(table->get_events().at(0).name, "") << "the list gives the name as stored";

    EXPECT_TRUE(table->set_primary_source_id(id, "thumb0000000000000003"));
    EXPECT_EQ(table->get_primary_source_id(id), "thumb0000000000000003");
}

TEST_F(EventTableTest, ReCreatingARemovedEvent) {
    EventRow row = table->create("thumb0000000000000001");
    table->rename(row.event_id, "Trip");
    // Read again because the row returned by create() was filled before the rename and still has
    // no name.
    row = *table->get_row(row.event_id);
    table->remove(row.event_id);
    EXPECT_EQ(table->get_row(row.event_id), std::nullopt);
    EXPECT_NO_THROW(table->remove(row.event_id));

    // Another event now holds id 7, the id the saved row is made to ask for. create_from_row()
    // must store the event under a different id and return it, so callers have to use the returned
    // id from then on.
    exec("INSERT INTO EventTable (id, name) VALUES (7, 'taken')");
    row.event_id = EventID(7);
    const EventID again = table->create_from_row(row);
    EXPECT_NE(again, EventID(7));
    const EventRow restored = *table->get_row(again);
    EXPECT_EQ(restored.name, "Trip");
    EXPECT_EQ(restored.time_created, row.time_created);
    EXPECT_EQ(restored.primary_source_id, "thumb0000000000000001");
    // Unlike create(), this path writes -1 for the photo id, so an unusable source id would read
    // as no key media and not as photo 0.
    EXPECT_EQ(query("SELECT primary_photo_id FROM EventTable WHERE id = " + std::to_string(again.id)), "-1");
}

TEST_F(EventTableTest, AnEventNeedsKeyMedia) {
    // Empty key media is a broken precondition, not a database error: the process aborts, and no
    // exception can be caught. The test therefore needs a child process.
    EXPECT_EXIT(table->create(""), testing::KilledBySignal(SIGABRT),
                "primary_source_id != null && primary_source_id != \"\"");
}

TEST_F(EventTableTest, AFailedCreateRaises) {
    // The trigger refuses every insert into the table, and its own text becomes SQLite's error
    // message, so the whole message can be compared exactly.
    exec("CREATE TRIGGER Refuse BEFORE INSERT ON EventTable BEGIN SELECT RAISE(ABORT, 'no events'); END");
    try {
        table->create("thumb0000000000000001");
        FAIL();
    } catch (const DatabaseError &err) {
        EXPECT_EQ(err.what(), "(EventTable.create) [19] - no events");
    }
    // The same refusal that create() raises as a catchable error ends the process here, so the two
    // need different handling by callers.
    EXPECT_EXIT(table->create_from_row(EventRow()), testing::KilledBySignal(SIGTRAP),
                "Event create_from_row: \\[19\\] no events");
}

// ---- Tables on a reopened connection ----

TEST_F(EventTableTest, TablesAreCreatedInEveryNewConnection) {
    // This event goes into the first catalogue. An empty list after the switch shows that the
    // reads go to the new file and not to the old connection.
    table->create("thumb0000000000000001");
    DatabaseTable::terminate();
    const std::string other = dir_ + "/other.db";
    DatabaseTable::init(other.c_str());
    // The instance is asked for again after init(); the pointer from SetUp() dates from the
    // connection that terminate() closed.
    EXPECT_TRUE(EventTable::get_instance()->get_events().empty());
    EXPECT_TRUE(DatabaseTable::has_table("EventTable"));
}

} // namespace
