/*
 * Checks PhotoTable against a live SQLite catalogue by storing rows through the table, then
 * comparing what its readers return with the raw cells that plain SQL shows. Most cases start from
 * one sample row whose fixed values the expectations repeat, so changing that row means changing
 * the checks that quote it. Stored edits get the closest attention: how they are written as text,
 * merged, removed, shared between rows and survived when damaged. A second fixture fills the table
 * with many rows and interrupts reads part-way, in a child process, to prove that a failed read
 * stops the program. The last cases need no catalogue and check id values and the comparison of a
 * photo's recorded state with its file.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "CatalogueTestSupport.h"
#include "Orientation.h"
#include "Rating.h"
#include "db/PhotoTable.h"
#include "photos/PhotoFileFormat.h"

using dbtest::CatalogueTest;
using dbtest::StatementTrace;

namespace {

// The base fixture supplies the catalogue helpers used below, such as query, exec and path_; this
// one adds the table under test and ways to build rows and edits for it.
class PhotoTableTest : public CatalogueTest {
protected:
    // A fixture derived from this one must call this SetUp before it adds rows, because table is
    // null until then.
    void SetUp() override {
        CatalogueTest::SetUp();
        table = PhotoTable::get_instance();
    }

    // Two sample rows with different paths still share both checksums and the format, so they
    // count as duplicates of each other. The path has to differ between rows, since the filename
    // column is unique. The orientation field is left unset here; adding the row derives it from
    // original_orientation.
    static PhotoRow sample_row(const std::string &path) {
        PhotoRow row;
        row.master.filepath = path;
        row.master.filesize = 123456;
        row.master.timestamp = 1700000000;
        row.master.file_format = PhotoFileFormat::PNG;
        row.master.dim = Dimensions(640, 480);
        row.master.original_orientation = Orientation::RIGHT_TOP;
        row.exposure_time = 1600000000;
        row.import_id = ImportID(1650000000);
        row.event_id = EventID(77); // not stored: a new photo is in no event
        row.md5 = "md5-full";
        row.thumbnail_md5 = "md5-thumb";
        row.exif_md5 = std::nullopt;
        row.title = "A title";
        row.rating = Rating::FOUR;
        return row;
    }

    // The row is a local, so whatever the table writes back into it is lost. Tests that need the
    // updated row build their own and call the table directly.
    PhotoID add(const std::string &path) {
        PhotoRow row = sample_row(path);
        return table->add(row);
    }

    // Values are stored as strings even when they are numbers; a test that wants a number reads it
    // back with get_int, as with "300" for the crop's right edge.
    static std::shared_ptr<KeyValueMap> map(const std::string &group,
                                            std::initializer_list<std::pair<std::string, std::string>> keys) {
        auto m = KeyValueMap::create(group);
        for (const auto &[k, v] : keys)
            m->set_string(k, v);
        return m;
    }

    // Borrowed from get_instance; the fixture does not delete it.
    PhotoTable *table = nullptr;
};

TEST_F(PhotoTableTest, AddedRowReadsBackWithItsDefaults) {
    PhotoRow row = sample_row("/photos/a.png");
    // Taken before the insert, so the lower bound on time_created holds even if the clock ticks
    // over to the next second in between.
    const int64_t before = time(nullptr);
    const PhotoID id = table->add(row);
    ASSERT_TRUE(id.is_valid());
    // A successful add also updates the caller's row: it receives the new id, its event 77 is
    // replaced by the invalid event, and its orientation becomes the master's original one.
    EXPECT_EQ(row.photo_id, id);
    EXPECT_EQ(row.event_id, EventID());
    EXPECT_EQ(row.orientation, Orientation::RIGHT_TOP);
    EXPECT_GE(row.time_created, before);

    // Both read paths, one row by id and the whole list, go through the same checks, so a column
    // mapped wrongly in either of them shows up.
    for (const PhotoRow &read : {*table->get_row(id), table->get_all().at(0)}) {
        EXPECT_EQ(read.photo_id, id);
        EXPECT_EQ(read.master.filepath, "/photos/a.png");
        EXPECT_EQ(read.master.filesize, 123456);
        EXPECT_EQ(read.master.timestamp, 1700000000);
        EXPECT_EQ(read.master.file_format, PhotoFileFormat::PNG);
        EXPECT_EQ(read.master.dim, Dimensions(640, 480));
        EXPECT_EQ(read.master.original_orientation, Orientation::RIGHT_TOP);
        EXPECT_EQ(read.orientation, Orientation::RIGHT_TOP);
        EXPECT_EQ(read.exposure_time, 1600000000);
        EXPECT_EQ(read.import_id, ImportID(1650000000));
        EXPECT_EQ(read.event_id, EventID());
        EXPECT_EQ(read.editable_id, BackingPhotoID());
        EXPECT_EQ(read.flags, 0u);
        EXPECT_EQ(read.rating, Rating::FOUR);
        EXPECT_EQ(read.title, "A title");
        EXPECT_EQ(read.md5, "md5-full");
        EXPECT_EQ(read.thumbnail_md5, "md5-thumb");
        EXPECT_EQ(read.exif_md5, std::nullopt);
        EXPECT_EQ(read.transformations, nullptr);
        EXPECT_FALSE(read.metadata_dirty);
        EXPECT_EQ(read.time_created, row.time_created);
        EXPECT_EQ(read.time_reimported, 0);
    }
    // The raw cell shows that an invalid event id is stored as -1, not as NULL or 0.
    EXPECT_EQ(query("SELECT event_id FROM PhotoTable"), "-1");
    // Text columns that were never written are NULL at first, which differs from the empty text
    // that later clearing leaves behind.
    EXPECT_EQ(query("SELECT transformations IS NULL AND backlinks IS NULL FROM PhotoTable"), "1");
}

TEST_F(PhotoTableTest, AStoredPathGivesTheInvalidIdQuietly) {
    ASSERT_TRUE(add("/photos/a.png").is_valid());
    PhotoRow again = sample_row("/photos/a.png");
    // Created after the first add, so that what it holds can come only from the refused second
    // one.
    orvtest::LogCapture capture;
    EXPECT_EQ(table->add(again), PhotoID());
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();
    // A refused insert must not half-update the row: the id stays invalid, the event stays 77 and
    // the creation time stays 0.
    EXPECT_EQ(again.photo_id, PhotoID());
    EXPECT_EQ(again.event_id, EventID(77)) << "the row is left as it was given";
    EXPECT_EQ(again.time_created, 0);
    EXPECT_EQ(table->get_row_count(), 1);
}

TEST_F(PhotoTableTest, UpgradedCatalogueMarksNewRowsMetadataDirty) {
    // Catalogues upgraded from before metadata_dirty got the column with default 1.
    exec("DROP TABLE PhotoTable");
    // The table is rebuilt without metadata_dirty so that add_column can supply it with the
    // upgraded default.
    exec("CREATE TABLE PhotoTable (id INTEGER PRIMARY KEY, filename TEXT UNIQUE NOT NULL, width INTEGER, height "
         "INTEGER, filesize INTEGER, timestamp INTEGER, exposure_time INTEGER, orientation INTEGER, "
         "original_orientation INTEGER, import_id INTEGER, event_id INTEGER, transformations TEXT, md5 TEXT, "
         "thumbnail_md5 TEXT, exif_md5 TEXT, time_created INTEGER, flags INTEGER DEFAULT 0, rating INTEGER DEFAULT "
         "0, file_format INTEGER DEFAULT 0, title TEXT, backlinks TEXT, time_reimported INTEGER, editable_id INTEGER "
         "DEFAULT -1, ocr_text TEXT)");
    ASSERT_TRUE(DatabaseTable::add_column("PhotoTable", "metadata_dirty", "INTEGER DEFAULT 1"));
    const PhotoID id = add("/photos/old.jpg");
    // This holds only while the insert does not write 0 into the column itself; on the normal
    // table the same insert reads back as not dirty.
    EXPECT_TRUE(table->get_row(id)->metadata_dirty);
}

TEST_F(PhotoTableTest, StoredValuesOutOfRangeAreClamped) {
    struct Case {
        int stored_rating;
        Rating rating;
        int stored_format;
        PhotoFileFormat format;
    };
    // Ratings go to the nearest end of the range, so 9 reads as FIVE and -7 as REJECTED. Formats
    // have no nearest value, so -1, 10 and 42 all read as UNKNOWN, while 1 is a known format and
    // shows that valid values pass unchanged.
    const Case cases[] = {
        {9, Rating::FIVE, -1, PhotoFileFormat::UNKNOWN},
        {-7, Rating::REJECTED, 42, PhotoFileFormat::UNKNOWN},
        {3, Rating::THREE, 10, PhotoFileFormat::UNKNOWN},
        {-1, Rating::REJECTED, 1, PhotoFileFormat::RAW},
    };
    const PhotoID id = add("/photos/a.png");
    for (const Case &c : cases) {
        // No WHERE clause is needed because the table holds a single row at this point.
        exec("UPDATE PhotoTable SET rating = " + std::to_string(c.stored_rating) +
             ", file_format = " + std::to_string(c.stored_format));
        const PhotoRow row = *table->get_row(id);
        EXPECT_EQ(row.rating, c.rating) << c.stored_rating;
        EXPECT_EQ(row.master.file_format, c.format) << c.stored_format;
    }

    // Writing clamps the other way: an invalid rating is stored as unrated, an
    // unknown format as -1.
    EXPECT_TRUE(table->set_rating(id, static_cast<Rating>(9)));
    // An out-of-range rating is treated differently in each direction: a stored 9 reads as FIVE,
    // but setting 9 stores 0.
    EXPECT_EQ(query("SELECT rating FROM PhotoTable"), "0");
    PhotoRow unknown = sample_row("/photos/b.xyz");
    unknown.master.file_format = PhotoFileFormat::UNKNOWN;
    table->add(unknown);
    EXPECT_EQ(query("SELECT file_format FROM PhotoTable WHERE filename = '/photos/b.xyz'"), "-1");
}

TEST_F(PhotoTableTest, EditsRoundTripWithNewlinesInValues) {
    const PhotoID id = add("/photos/a.png");
    KeyValueMap::Collection edits;
    edits["crop"] = map("crop", {{"left", "10"}, {"right", "300"}});
    // These values are chosen to upset a text form with one key per line: a raw newline would end
    // the entry early, and a leading blank could be trimmed away. They survive only if the writer
    // escapes them and the reader undoes it.
    edits["note"] = map("note", {{"text", "two\nlines\tand a tab"}, {"lead", " blank first"}});
    ASSERT_TRUE(table->set_transformation_state(id, Orientation::BOTTOM_RIGHT, &edits));

    const PhotoRow row = *table->get_row(id);
    EXPECT_EQ(row.orientation, Orientation::BOTTOM_RIGHT);
    ASSERT_NE(row.transformations, nullptr);
    ASSERT_EQ(row.transformations->size(), 2u);
    const auto &note = row.transformations->at("note");
    // The group name must be restored in the map itself as well as in the key of the collection.
    EXPECT_EQ(note->get_group(), "note");
    EXPECT_EQ(note->get_string("text"), "two\nlines\tand a tab");
    EXPECT_EQ(note->get_string("lead"), " blank first");
    EXPECT_EQ(row.transformations->at("crop")->get_int("right", 0), 300);

    // Copies of a row share the edits.
    const PhotoRow copy = row;
    // Compares the pointers, not the contents: a change made through one copy's edits would be
    // seen through the other's.
    EXPECT_EQ(copy.transformations.get(), row.transformations.get());

    // No edits are stored as NULL.
    KeyValueMap::Collection none;
    ASSERT_TRUE(table->set_transformation_state(id, Orientation::TOP_LEFT, &none));
    EXPECT_EQ(query("SELECT transformations FROM PhotoTable"), "NULL");
    EXPECT_EQ(table->get_row(id)->transformations, nullptr);
}

TEST_F(PhotoTableTest, SettingOneEditKeepsTheRestOfItsGroup) {
    const PhotoID id = add("/photos/a.png");
    ASSERT_TRUE(table->set_transformation(id, *map("crop", {{"left", "1"}, {"top", "2"}})));
    ASSERT_TRUE(table->set_transformation(id, *map("redeye", {{"points", "(1, 2)"}})));
    // The second crop map is merged into the stored one by key: left goes from 1 to 10, right is
    // added as 20, and top keeps its 2. The redeye group is not touched.
    ASSERT_TRUE(table->set_transformation(id, *map("crop", {{"left", "10"}, {"right", "20"}})));

    auto edits = table->get_row(id)->transformations;
    ASSERT_NE(edits, nullptr);
    const auto &crop = edits->at("crop");
    EXPECT_EQ(crop->get_string("left"), "10");
    EXPECT_EQ(crop->get_string("right"), "20");
    EXPECT_EQ(crop->get_string("top"), "2") << "keys the new map lacks stay";
    EXPECT_EQ(edits->at("redeye")->get_string("points"), "(1, 2)");
}

TEST_F(PhotoTableTest, RemovingEdits) {
    const PhotoID id = add("/photos/a.png");
    // The two removers answer differently when there is nothing stored: removing one named edit
    // counts as success, while removing all of them gives false, so a caller can tell whether
    // anything was reverted.
    EXPECT_TRUE(table->remove_transformation(id, "crop")) << "nothing stored: nothing to do";
    EXPECT_FALSE(table->remove_all_transformations(id));

    ASSERT_TRUE(table->set_transformation(id, *map("crop", {{"left", "1"}})));
    ASSERT_TRUE(table->set_transformation(id, *map("adjust", {{"exposure", "0.5"}})));
    EXPECT_TRUE(table->remove_transformation(id, "missing"));
    EXPECT_TRUE(table->remove_transformation(id, "crop"));
    auto edits = table->get_row(id)->transformations;
    ASSERT_NE(edits, nullptr);
    EXPECT_EQ(edits->count("crop"), 0u);
    EXPECT_EQ(edits->count("adjust"), 1u);

    // Removing the last edit leaves the empty text, which reads as no edits.
    EXPECT_TRUE(table->remove_transformation(id, "adjust"));
    EXPECT_EQ(query("SELECT transformations FROM PhotoTable"), "");
    // The raw getter folds the empty text into "no value", so callers need not tell it from NULL.
    EXPECT_EQ(table->get_raw_transformations(id), std::nullopt);
    EXPECT_FALSE(table->remove_all_transformations(id));

    // Reverting a photo with edits writes the empty text, not NULL.
    ASSERT_TRUE(table->set_transformation(id, *map("crop", {{"left", "1"}})));
    EXPECT_TRUE(table->remove_all_transformations(id));
    // Both conditions are needed: a NULL cell also reads as no edits, and only the direct query
    // can tell the two apart.
    EXPECT_EQ(query("SELECT transformations IS NOT NULL AND transformations = '' FROM PhotoTable"), "1");
}

TEST_F(PhotoTableTest, DamagedEditsLoadWithoutEditsAndStayStored) {
    const PhotoID id = add("/photos/a.png");
    const PhotoID other = add("/photos/b.png");
    ASSERT_TRUE(table->set_transformation(other, *map("crop", {{"left", "1"}})));
    // Damaged twice over: a key comes before any group header, and the header that follows lacks
    // its closing bracket.
    const std::string damaged = "left=1 without a group\n[crop\n";
    ASSERT_TRUE(table->set_raw_transformations(id, damaged));

    orvtest::LogCapture capture;
    const std::optional<PhotoRow> row = table->get_row(id);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->transformations, nullptr);
    EXPECT_EQ(row->master.filepath, "/photos/a.png");
    // The blank after the number keeps the match exact, so that the warning for photo 10 could not
    // pass for one about photo 1.
    EXPECT_TRUE(capture.contains("Photo " + std::to_string(id.id) + " ", G_LOG_LEVEL_WARNING)) << capture.dump();
    EXPECT_TRUE(capture.contains(damaged, G_LOG_LEVEL_WARNING)) << capture.dump();

    const std::vector<PhotoRow> all = table->get_all();
    ASSERT_EQ(all.size(), 2u) << "one bad cell must not stop the library from loading";
    // The second photo's edits are intact and must load even though the row read before it could
    // not be parsed.
    EXPECT_NE(all[1].transformations, nullptr);
    EXPECT_EQ(table->get_raw_transformations(id), damaged) << "the text stays until the photo is edited";

    // Removing one edit of a damaged text has nothing to remove.
    EXPECT_TRUE(table->remove_transformation(id, "crop"));
    // The call reports success but leaves the cell alone; rewriting it from the edits that could
    // be parsed would have wiped the damaged text.
    EXPECT_EQ(table->get_raw_transformations(id), damaged);

    // Reverting clears it.
    EXPECT_TRUE(table->remove_all_transformations(id));
    EXPECT_EQ(table->get_raw_transformations(id), std::nullopt);
}

// A read of every row gives rows with the same stored text the same edits, and
// warns once for each row whose text does not parse.
TEST_F(PhotoTableTest, RowsWithTheSameStoredTextReadAlikeAndEachDamagedOneWarns) {
    const std::string good = "[crop]\nleft=1\nright=9\n";
    const std::string damaged = "[crop\n";
    // Each text appears twice with the other one in between. If a reader reuses the result for a
    // text it has already parsed, the third row must still get its edits and the fourth must still
    // produce its own warning.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/photos/a.png", good}, {"/photos/b.png", damaged}, {"/photos/c.png", good}, {"/photos/d.png", damaged}};
    std::vector<PhotoID> ids;
    for (const auto &[path, text] : cases) {
        ids.push_back(add(path));
        ASSERT_TRUE(table->set_raw_transformations(ids.back(), text));
    }

    orvtest::LogCapture capture;
    const std::vector<PhotoRow> all = table->get_all();
    ASSERT_EQ(all.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].first);
        EXPECT_EQ(all[i].photo_id, ids[i]);
        if (cases[i].second == good) {
            ASSERT_NE(all[i].transformations, nullptr);
            EXPECT_EQ(all[i].transformations->size(), 1u);
            EXPECT_EQ(all[i].transformations->at("crop")->get_int("right", 0), 9);
        } else {
            EXPECT_EQ(all[i].transformations, nullptr);
            // Looks for the row's own id, so a single warning shared by both damaged rows would
            // not do.
            EXPECT_TRUE(capture.contains("Photo " + std::to_string(ids[i].id) + " ", G_LOG_LEVEL_WARNING))
                << capture.dump();
        }
    }
}

// Ranges of ids read on connections of their own give, one after the other,
// the rows of a read of every row in its order, with the same values; a row
// whose stored edits do not parse comes flagged, and nothing is logged.
TEST_F(PhotoTableTest, RangesReadOnOtherConnectionsGiveTheRowsOfTheWholeRead) {
    const std::string good = "[crop]\nleft=1\nright=9\n";
    std::vector<PhotoID> ids;
    // Rows 1, 4 and 7 get valid edits, row 5 gets damaged ones and row 7 also gets a title, so
    // that both halves of the split read contain something to compare.
    for (int i = 0; i < 9; i++) {
        ids.push_back(add("/photos/p" + std::to_string(i) + ".png"));
        if (i % 3 == 1) {
            ASSERT_TRUE(table->set_raw_transformations(ids.back(), good));
        }
        if (i == 5) {
            ASSERT_TRUE(table->set_raw_transformations(ids.back(), "[crop\n"));
        }
        if (i == 7) {
            ASSERT_TRUE(table->set_title(ids.back(), "seven"));
        }
    }
    // Leaves a gap in the ids: the ranges must cope with an id that has no row, and the span still
    // runs from the first id to the last.
    table->remove(ids[3]);
    const std::vector<PhotoRow> all = table->get_all();
    const auto span = table->get_id_span();
    ASSERT_TRUE(span);
    EXPECT_EQ(*span, std::make_pair(ids.front().id, ids.back().id));

    sqlite3 *connection = nullptr;
    // A separate read-only connection sees only what has been committed to the file, so the rows
    // above must not be left in an open transaction.
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Must come after get_all, which logs a warning for the damaged row; the range reads that
    // follow are expected to flag that row without logging.
    orvtest::LogCapture capture;
    std::vector<PhotoRow> read;
    std::vector<PhotoID> flagged;
    // Both ends of a range are inclusive, so the second starts at middle + 1. The first range
    // gives rows 0, 1, 2 and 4 and the second 5 to 8: eight rows, none of them twice.
    const int64_t middle = ids[4].id;
    for (const auto &[first, last] : {std::make_pair(span->first, middle), std::make_pair(middle + 1, span->second)}) {
        EXPECT_TRUE(PhotoTable::read_range(connection, first, last, [&](PhotoRow &&row, bool edits_unreadable) {
            // The id is taken before the row is moved into the list, since a moved-from row should
            // not be read.
            if (edits_unreadable)
                flagged.push_back(row.photo_id);
            read.push_back(std::move(row));
        }));
    }
    // Closed before the assertions below, as a failing ASSERT leaves the test at once and would
    // skip it.
    sqlite3_close(connection);

    EXPECT_FALSE(capture.contains("cannot be read")) << capture.dump();
    EXPECT_EQ(flagged, std::vector<PhotoID>{ids[5]});
    ASSERT_EQ(read.size(), all.size());
    for (size_t i = 0; i < all.size(); i++) {
        SCOPED_TRACE(all[i].master.filepath);
        EXPECT_EQ(read[i].photo_id, all[i].photo_id);
        EXPECT_EQ(read[i].master.filepath, all[i].master.filepath);
        EXPECT_EQ(read[i].master.filesize, all[i].master.filesize);
        EXPECT_EQ(read[i].title, all[i].title);
        EXPECT_EQ(read[i].flags, all[i].flags);
        EXPECT_EQ(read[i].transformations != nullptr, all[i].transformations != nullptr);
        if (all[i].transformations) {
            EXPECT_EQ(read[i].transformations->at("crop")->get_int("right", 0), 9);
        }
    }

    // An empty table has no span.
    for (const PhotoRow &row : all)
        table->remove(row.photo_id);
    EXPECT_FALSE(table->get_id_span());
}

TEST_F(PhotoTableTest, EditingAPhotoWithDamagedEditsStartsAfresh) {
    const PhotoID id = add("/photos/a.png");
    ASSERT_TRUE(table->set_raw_transformations(id, "[crop]\nleft=\\z\n")); // an invalid escape
    EXPECT_EQ(table->get_row(id)->transformations, nullptr);

    // The damaged text is dropped rather than merged: after the edit only the adjust group is
    // stored. Editing is thus one of the ways the old text is lost, reverting being the other.
    ASSERT_TRUE(table->set_transformation(id, *map("adjust", {{"tint", "3"}})));
    auto edits = table->get_row(id)->transformations;
    ASSERT_NE(edits, nullptr);
    EXPECT_EQ(edits->size(), 1u);
    EXPECT_EQ(edits->at("adjust")->get_string("tint"), "3");
}

TEST_F(PhotoTableTest, DuplicateStatementShapes) {
    struct Case {
        const char *thumbnail_md5;
        const char *md5;
        PhotoFileFormat format;
        const char *sql;
        int parameters;
        const char *expanded;
    };
    // A null checksum drops its condition, and UNKNOWN drops the format filter. The JFIF case
    // matters because JFIF is stored as 0: a test for a non-zero format would wrongly leave the
    // filter out. The expanded text also proves the binding order, thumbnail checksum first, then
    // full checksum, then format.
    const Case cases[] = {
        {nullptr, "M", PhotoFileFormat::UNKNOWN, "SELECT id FROM PhotoTable WHERE md5=?", 1,
         "SELECT id FROM PhotoTable WHERE md5='M'"},
        {"T", nullptr, PhotoFileFormat::JFIF, "SELECT id FROM PhotoTable WHERE thumbnail_md5=? AND file_format=?", 2,
         "SELECT id FROM PhotoTable WHERE thumbnail_md5='T' AND file_format=0"},
        {"T", "M", PhotoFileFormat::PNG, "SELECT id FROM PhotoTable WHERE (thumbnail_md5=? OR md5=?) AND file_format=?",
         3, "SELECT id FROM PhotoTable WHERE (thumbnail_md5='T' OR md5='M') AND file_format=2"},
    };
    for (const Case &c : cases) {
        // A fresh trace for each case, so that index 0 is the id list and index 1 the yes-or-no
        // look-up; both must send the same statement.
        StatementTrace trace(DatabaseTable::db);
        table->get_duplicate_ids(c.thumbnail_md5, c.md5, c.format);
        table->has_duplicate(c.thumbnail_md5, c.md5, c.format);
        ASSERT_EQ(trace.sql.size(), 2u);
        for (size_t i = 0; i < 2; i++) {
            EXPECT_EQ(trace.sql[i], c.sql);
            EXPECT_EQ(trace.parameter_counts[i], c.parameters);
            EXPECT_EQ(trace.expanded[i], c.expanded);
        }
    }
}

TEST_F(PhotoTableTest, DuplicatesMatchEitherChecksumAndTheFormat) {
    PhotoRow a = sample_row("/photos/a.png"); // thumb "md5-thumb", full "md5-full", PNG
    table->add(a);
    PhotoRow b = sample_row("/photos/b.jpg");
    b.md5 = "other-full";
    b.thumbnail_md5 = "other-thumb";
    b.master.file_format = PhotoFileFormat::JFIF;
    table->add(b);

    EXPECT_TRUE(table->has_duplicate("md5-thumb", "nothing", PhotoFileFormat::PNG));
    EXPECT_TRUE(table->has_duplicate("nothing", "md5-full", PhotoFileFormat::PNG));
    // Both checksums belong to the PNG row, yet the format is required in addition to a match, so
    // nothing is found.
    EXPECT_FALSE(table->has_duplicate("md5-thumb", "md5-full", PhotoFileFormat::JFIF));
    EXPECT_TRUE(table->has_duplicate(nullptr, "md5-full", PhotoFileFormat::UNKNOWN));
    EXPECT_FALSE(table->has_duplicate(nullptr, "nothing", PhotoFileFormat::UNKNOWN));

    // The thumbnail checksum matches the first row and the full one matches the second, so one
    // look-up returns both.
    const std::vector<PhotoID> ids = table->get_duplicate_ids("md5-thumb", "other-full", PhotoFileFormat::UNKNOWN);
    EXPECT_EQ(ids, (std::vector<PhotoID>{a.photo_id, b.photo_id}));
    EXPECT_TRUE(table->get_duplicate_ids("x", "y", PhotoFileFormat::UNKNOWN).empty());
}

TEST_F(PhotoTableTest, DuplicateLookUpWithoutAChecksumStops) {
    // The call is expected to abort, so it runs in a child process. The bars are escaped because
    // the expected message is a regular expression.
    EXPECT_EXIT(table->has_duplicate(nullptr, nullptr, PhotoFileFormat::PNG), testing::KilledBySignal(SIGABRT),
                "thumbnail_md5 != nullptr \\|\\| md5 != nullptr");
}

// A step that fails in the middle of a list must never pass for the end of it.
class PhotoListFaultTest : public PhotoTableTest {
protected:
    // Fills the table with 200 rows that all share checksums and format, so both the full read and
    // the duplicate look-up are long enough to be interrupted part-way. One transaction spares a
    // commit for each insert.
    void SetUp() override {
        PhotoTableTest::SetUp();
        DatabaseTable::begin_transaction();
        for (int i = 0; i < 200; i++) {
            PhotoRow row = sample_row("/photos/" + std::to_string(i) + ".png");
            table->add(row);
        }
        DatabaseTable::commit_transaction();
    }
};

TEST_F(PhotoListFaultTest, GetAllStopsInsteadOfGivingAShortList) {
    // If get_all swallowed the error, the child would print the short count and exit with 0, which
    // fails the match on SIGTRAP. The 9 in the message is SQLite's code for an interrupted
    // statement.
    EXPECT_EXIT(
        {
            dbtest::interrupt_after(2000);
            std::vector<PhotoRow> rows = table->get_all();
            fprintf(stderr, "returned %zu rows\n", rows.size());
            _exit(0);
        },
        testing::KilledBySignal(SIGTRAP), "DatabaseTable:[0-9]+: get_all: \\[9\\] interrupted");
}

TEST_F(PhotoListFaultTest, DuplicateLookUpStopsInsteadOfFindingNothing) {
    // The duplicate look-up gets a smaller budget than the full read. Treating the interruption as
    // the end of the list would make an import miss duplicates, so a normal exit fails this case.
    EXPECT_EXIT(
        {
            dbtest::interrupt_after(200);
            table->get_duplicate_ids("md5-thumb", "md5-full", PhotoFileFormat::PNG);
            _exit(0);
        },
        testing::KilledBySignal(SIGTRAP), "get_duplicate_ids: \\[9\\] interrupted");
}

TEST_F(PhotoListFaultTest, TheSameListsWithoutFaultsAreWhole) {
    // (The counterpart of the two cases above: the budget they use is spent mid-list.)
    int steps = 0;
    // With an interval of 1 the handler is called about once per virtual machine instruction. It
    // returns 0 to let the statement continue; a non-zero result would interrupt it.
    sqlite3_progress_handler(
        DatabaseTable::db, 1, [](void *n) -> int { return ++*static_cast<int *>(n), 0; }, &steps);
    EXPECT_EQ(table->get_all().size(), 200u);
    // Proves that a complete read costs more than the budget of 2000; if it became cheaper, the
    // interrupted case above would finish normally and need a smaller number.
    EXPECT_GT(steps, 2000);
    steps = 0;
    EXPECT_EQ(table->get_duplicate_ids("md5-thumb", "md5-full", PhotoFileFormat::PNG).size(), 200u);
    EXPECT_GT(steps, 200);
    // The handler holds a pointer to the local counter, so it has to be removed before this
    // function returns.
    sqlite3_progress_handler(DatabaseTable::db, 0, nullptr, nullptr);
}

TEST_F(PhotoTableTest, EventsOfPhotos) {
    const PhotoID a = add("/photos/a.png");
    const PhotoID b = add("/photos/b.png");
    add("/photos/c.png");
    const EventID event(5);
    EXPECT_FALSE(table->event_has_photos(event));
    EXPECT_TRUE(table->set_event(a, event));
    EXPECT_TRUE(table->set_event(b, event));
    EXPECT_TRUE(table->event_has_photos(event));
    EXPECT_EQ(table->get_event_photo_count(event), 2);
    EXPECT_EQ(table->get_event_source_ids(event),
              (std::vector<std::string>{PhotoID::upgrade_photo_id_to_source_id(a),
                                        PhotoID::upgrade_photo_id_to_source_id(b)}));
    EXPECT_TRUE(table->drop_event(event));
    EXPECT_EQ(table->get_event_photo_count(event), 0);
    // Dropping the event moves its two photos to the invalid event, where the third has been since
    // it was added, which makes three.
    EXPECT_EQ(table->get_event_photo_count(EventID()), 3);
}

TEST_F(PhotoTableTest, SettersWriteTheirColumns) {
    PhotoRow row = sample_row("/photos/a.png");
    const PhotoID id = table->add(row);
    EXPECT_TRUE(table->set_title(id, nullptr));
    EXPECT_TRUE(table->set_ocr_text(id, "recognised"));
    EXPECT_TRUE(table->set_exposure_time(id, -5));
    EXPECT_TRUE(table->set_orientation(id, Orientation::LEFT_BOTTOM));
    // The top bit is set on purpose: SQLite integers are signed, so this value is stored as a
    // negative number and must come back as the same unsigned flags.
    EXPECT_TRUE(table->replace_flags(id, 0x8000000000000001ull));
    table->set_filepath(id, "/photos/moved.png");
    table->update_timestamp(id, 42);
    table->set_import_id(id, ImportID(99));
    table->update_backlinks(id, nullptr);
    table->set_metadata_dirty(id, true);
    // Updates the caller's row as well as the stored one; detaching does the same below.
    table->attach_editable(row, BackingPhotoID(12));
    EXPECT_EQ(row.editable_id, BackingPhotoID(12));

    PhotoRow read = *table->get_row(id);
    EXPECT_EQ(read.title, "") << "a null title is stored as the empty text";
    EXPECT_EQ(read.ocr_text, "recognised");
    EXPECT_EQ(read.exposure_time, -5);
    EXPECT_EQ(read.orientation, Orientation::LEFT_BOTTOM);
    // Changing the orientation must leave the master's original one alone.
    EXPECT_EQ(read.master.original_orientation, Orientation::RIGHT_TOP);
    EXPECT_EQ(read.flags, 0x8000000000000001ull);
    EXPECT_EQ(read.master.filepath, "/photos/moved.png");
    EXPECT_EQ(read.master.timestamp, 42);
    EXPECT_EQ(read.import_id, ImportID(99));
    // A null argument stores the empty text here too, whereas a new row has NULL in this column.
    EXPECT_EQ(read.backlinks, "");
    EXPECT_TRUE(read.metadata_dirty);
    EXPECT_EQ(read.editable_id, BackingPhotoID(12));

    table->detach_editable(row);
    EXPECT_EQ(row.editable_id, BackingPhotoID());
    EXPECT_EQ(table->get_row(id)->editable_id, BackingPhotoID());
    EXPECT_EQ(table->get_photos(), std::vector<PhotoID>{id});
    EXPECT_EQ(table->get_row(PhotoID(999)), std::nullopt);
}

TEST_F(PhotoTableTest, MovingOntoAStoredPathRaises) {
    add("/photos/a.png");
    const PhotoID b = add("/photos/b.png");
    // The exception is caught by hand so that its code and text can both be checked; FAIL is
    // reached only if nothing is thrown. Unlike adding a stored path, which quietly gives an
    // invalid id, moving onto one raises. The 19 is SQLite's constraint error.
    try {
        table->set_filepath(b, "/photos/a.png");
        FAIL();
    } catch (const DatabaseError &err) {
        EXPECT_EQ(err.code(), DatabaseError::LIMITS);
        EXPECT_EQ(err.what(), "(DatabaseTable.update_text_by_id_2 PhotoTable.filename) [19] - UNIQUE constraint "
                              "failed: PhotoTable.filename");
    }
    EXPECT_EQ(table->get_row(b)->master.filepath, "/photos/b.png");
}

TEST_F(PhotoTableTest, UndatedPhotos) {
    const PhotoID a = add("/photos/a.png");
    const PhotoID b = add("/photos/b.png");
    // An exposure time of 0 is what marks a photo as undated; the other photo keeps the sample's
    // time and must not be listed.
    table->set_exposure_time(b, 0);
    const std::vector<PhotoRow> undated = table->get_undated();
    ASSERT_EQ(undated.size(), 1u);
    EXPECT_EQ(undated[0].photo_id, b);
    EXPECT_NE(undated[0].photo_id, a);
}

TEST_F(PhotoTableTest, MasterUpdateAfterMetadataWrite) {
    PhotoRow row = sample_row("/photos/a.png");
    const PhotoID id = table->add(row);
    // The new values go into both the table and the row passed in. The null is the EXIF checksum,
    // which becomes NULL in the cell and no value in the row.
    EXPECT_TRUE(table->master_exif_updated(id, 999, 1234, "new-md5", nullptr, "new-thumb", row));
    EXPECT_EQ(row.master.filesize, 999);
    EXPECT_EQ(row.master.timestamp, 1234);
    EXPECT_EQ(row.md5, "new-md5");
    EXPECT_EQ(row.exif_md5, std::nullopt);
    EXPECT_EQ(row.thumbnail_md5, "new-thumb");
    EXPECT_EQ(query("SELECT exif_md5 FROM PhotoTable"), "NULL");
    EXPECT_EQ(query("SELECT md5 || thumbnail_md5 || filesize FROM PhotoTable"), "new-md5new-thumb999");

    // A constraint that refuses the update gives false, quietly, and the row stays.
    exec("CREATE TRIGGER Refuse BEFORE UPDATE ON PhotoTable BEGIN SELECT RAISE(ABORT, 'refused'); END");
    orvtest::LogCapture capture;
    EXPECT_FALSE(table->master_exif_updated(id, 1, 2, "x", "y", "z", row));
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();
    // The row in memory changes only when the update succeeds, so it still matches what is stored.
    EXPECT_EQ(row.md5, "new-md5");
}

TEST(PhotoValues, SourceIdsAndIds) {
    // The id is written as 16 hexadecimal digits padded with zeros: 26 is 1a. A negative id shows
    // its two's complement bits, so -1 becomes sixteen f digits.
    EXPECT_EQ(PhotoID::upgrade_photo_id_to_source_id(PhotoID(26)), "thumb000000000000001a");
    EXPECT_EQ(PhotoID::upgrade_photo_id_to_source_id(PhotoID(1)), "thumb0000000000000001");
    EXPECT_EQ(PhotoID::upgrade_photo_id_to_source_id(PhotoID(-1)), "thumbffffffffffffffff");
    EXPECT_TRUE(PhotoID().is_invalid());
    EXPECT_TRUE(ImportID().is_invalid());
    EXPECT_TRUE(BackingPhotoID().is_invalid());
    // 268435456 is 2 to the power of 28, so an id of 1 does not simply hash to itself.
    EXPECT_EQ(PhotoID(1).hash(), 268435456u);
    EXPECT_EQ(ImportID::compare_func(ImportID(5), ImportID(9)), -1);
    EXPECT_EQ(ImportID::compare_func(ImportID(9), ImportID(9)), 0);
    EXPECT_EQ(ImportID::compare_func(ImportID(9), ImportID(5)), 1);
    // The comparator gives the difference, 9 - 5 = 4, while compare_func reduces the order to -1,
    // 0 or 1.
    EXPECT_EQ(ImportID::comparator(ImportID(9), ImportID(5)), 4);
    const int64_t now = time(nullptr);
    EXPECT_GE(ImportID::generate().id, now);
}

TEST(PhotoValues, BackingStateAgainstFileInfo) {
    const std::string path = orvtest::make_image_file(orvtest::make_temp_dir() + "/a.png", 8, 8, "png");
    GFile *file = g_file_new_for_path(path.c_str());
    // Asks for just the size and the modification time, the two values the state is compared with.
    GFileInfo *info =
        g_file_query_info(file, "standard::size,time::modified", G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    ASSERT_NE(info, nullptr);
    BackingPhotoState state;
    state.filepath = path;
    state.filesize = g_file_info_get_size(info);
    state.timestamp = g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_TIME_MODIFIED);
    EXPECT_TRUE(state.matches_file_info(info));
    EXPECT_FALSE(state.is_touched(info));
    // Same size but another time: the file no longer matches, and it counts as touched.
    state.timestamp += 1;
    EXPECT_FALSE(state.matches_file_info(info));
    EXPECT_TRUE(state.is_touched(info));
    // Now the size differs as well. That is a changed file, not a touched one, so both checks give
    // false.
    state.filesize += 1;
    EXPECT_FALSE(state.matches_file_info(info));
    EXPECT_FALSE(state.is_touched(info));
    g_object_unref(info);
    g_object_unref(file);
}

} // namespace
