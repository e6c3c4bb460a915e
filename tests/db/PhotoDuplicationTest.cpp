// Photo operations that reach the analysis tables: duplicating a photo with its
// text lines and faces, re-importing its master, and removing it by id or file.
#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <string>

#include "CatalogueTestSupport.h"
#include "Orientation.h"
#include "PeopleTestSupport.h"
#include "Rating.h"
#include "db/FaceConstraintTable.h"
#include "db/FaceDetectionTable.h"
#include "db/FaceScanTable.h"
#include "db/FaceTable.h"
#include "db/LabelScanTable.h"
#include "db/OcrLineTable.h"
#include "db/PersonTable.h"
#include "db/PhotoEmbeddingTable.h"
#include "db/PhotoTable.h"
#include "db/SearchRejectionTable.h"
#include "photos/PhotoFileFormat.h"
#include "support/TestSupport.h"

using dbtest::CatalogueTest;
using peopletest::detection;
using peopletest::expect_near;
using peopletest::face;
using peopletest::normalised;

namespace {

// A photo's rows in each analysis table, in the order: OCR lines, faces, face
// detections, constraints on its detections, face scans, embeddings, label
// scans, search rejections.
using Counts = std::array<int, 8>;
// NONE is a photo whose analysis has been cleared. FULL is exactly what fill_analysis writes for
// one photo, so both must change together with it: two lines, two faces, two detections, the
// single constraint between those detections, then one row in each remaining table.
constexpr Counts NONE = {0, 0, 0, 0, 0, 0, 0, 0};
constexpr Counts FULL = {2, 2, 2, 1, 1, 1, 1, 1};

std::shared_ptr<OcrLineRow> line(const std::string &text) {
    auto row = OcrLineRow::create();
    row->text = text;
    row->width = 0.5;
    row->height = 0.1;
    row->confidence = 90;
    return row;
}

// Every test starts with two photos, a and b, that carry the same full analysis. Tests work on a,
// and several check that b still counts as FULL, which shows that a delete was limited to one
// photo id.
class PhotoDuplicationTest : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        photos = PhotoTable::get_instance();
        a = add("/photos/a.png");
        b = add("/photos/b.png");
        ASSERT_TRUE(a.is_valid());
        ASSERT_TRUE(b.is_valid());
        fill_analysis(a);
        fill_analysis(b);
    }

    // The path goes into the hashes and the title, so two photos never share those values. Sizes,
    // times and ids differ from one another as well, so a column copied into the wrong field shows
    // up as a mismatch.
    PhotoID add(const std::string &path) {
        PhotoRow row;
        row.master.filepath = path;
        row.master.filesize = 1000;
        row.master.timestamp = 1700000000;
        row.master.file_format = PhotoFileFormat::PNG;
        row.master.dim = Dimensions(640, 480);
        row.master.original_orientation = Orientation::TOP_LEFT;
        row.exposure_time = 1600000000;
        row.import_id = ImportID(1650000000);
        row.md5 = "md5-" + path;
        row.thumbnail_md5 = "thumb-" + path;
        row.exif_md5 = "exif-" + path;
        row.title = "Title of " + path;
        row.rating = Rating::FOUR;
        return photos->add(row);
    }

    // Leaves the photo with the rows that FULL describes. The detections have to be stored before
    // the constraint, because the constraint refers to them by their row ids.
    static void fill_analysis(PhotoID id) {
        OcrLineTable::get_instance()->replace_for_photo(id, {line("Hello harbour"), line("Second line")});
        FaceTable::get_instance()->replace_for_photo(id, {face(0, {1, 0}), face(1, {0, 1})});
        FaceDetectionTable::get_instance()->replace_auto_for_photo(id, {detection({1, 0}), detection({0, 1}, 0.5)});
        const auto detections = FaceDetectionTable::get_instance()->get_for_photo(id);
        // Guards the two index accesses below. A failed ASSERT returns from this helper only, so
        // the calling test still goes on with a photo that is partly filled.
        ASSERT_EQ(detections.size(), 2u);
        FaceConstraintTable::get_instance()->add(detections[0]->id, detections[1]->id,
                                                 FaceConstraintKind::NOT_SAME_PERSON);
        FaceScanTable::get_instance()->mark_scanned(id, "face-model");
        PhotoEmbeddingTable::get_instance()->replace_for_photo(id, "clip", {0.25, 0.5, 0.75});
        LabelScanTable::get_instance()->mark_scanned(id, "clip");
        SearchRejectionTable::get_instance()->reject(id, "query:dog");
    }

    // COUNT(*) gives a row even when nothing matches, so std::stoi gets "0" for a photo without
    // rows.
    static int count(const std::string &table, PhotoID id) {
        return std::stoi(query("SELECT COUNT(*) FROM " + table + " WHERE photo_id=" + std::to_string(id.id)));
    }

    // The order of the entries must match the one described at Counts. Constraints are found
    // through the detection named in face_a, not through a photo id, so one is counted only while
    // that detection row exists.
    static Counts counts(PhotoID id) {
        const std::string pid = std::to_string(id.id);
        return {count("OcrLineTable", id),
                count("FaceTable", id),
                count("FaceDetectionTable", id),
                std::stoi(query("SELECT COUNT(*) FROM FaceConstraintTable WHERE face_a IN (SELECT id FROM "
                                "FaceDetectionTable WHERE photo_id=" +
                                pid + ")")),
                count("FaceScanTable", id),
                count("PhotoEmbeddingTable", id),
                count("LabelScanTable", id),
                count("SearchRejectionTable", id)};
    }

    bool row_exists(PhotoID id) { return photos->get_row(id).has_value(); }

    // Assigns the photo's first face (embedding {1, 0}) to a named person that
    // also has a face {0, 1} on another photo; returns the person.
    int64_t person_with_face_of(PhotoID id) {
        // The person starts from the face {0, 1} on photo 999, then takes in the first face of the
        // given photo. add_existing_face updates the person from the embedding, while set_person
        // links the face row to it; the duplication test relies on both, as it checks the person's
        // totals and the person id on the copied face.
        FaceTable *faces = FaceTable::get_instance();
        PersonTable *persons = PersonTable::get_instance();
        const auto other = faces->replace_for_photo(PhotoID(999), {face(0, {0, 1})});
        const int64_t person = persons->create("Sam", {0, 1});
        faces->assign_person(other[0], person, true);
        const auto mine = faces->get_for_photo(id);
        persons->add_existing_face(person, mine[0]->embedding);
        faces->set_person(mine[0]->id, person);
        return person;
    }

    PhotoTable *photos = nullptr;
    PhotoID a;
    PhotoID b;
};

// ---- Duplication ----

TEST_F(PhotoDuplicationTest, DuplicateCopiesTheRowTextLinesAndFaces) {
    // The source photo first gets edits, flags, an event, text and backlinks, so that the checks
    // on the copy compare real values and not defaults.
    auto edits = std::make_shared<KeyValueMap::Collection>();
    auto crop = KeyValueMap::create("crop");
    crop->set_string("left", "10");
    (*edits)["crop"] = crop;
    ASSERT_TRUE(photos->set_transformation_state(a, Orientation::RIGHT_TOP, edits.get()));
    ASSERT_TRUE(photos->replace_flags(a, 0x14));
    ASSERT_TRUE(photos->set_event(a, EventID(5)));
    ASSERT_TRUE(photos->set_ocr_text(a, "Hello harbour Second line"));
    photos->update_backlinks(a, "AlbumSource=3|");
    // These two columns are set by SQL so that the copy must differ from its source: its
    // editable_id has to be the 9 passed to duplicate, not 4, and its re-import time has to be
    // NULL, not 1710000000.
    exec("UPDATE PhotoTable SET time_reimported=1710000000, editable_id=4 WHERE id=" + std::to_string(a.id));
    const int64_t person = person_with_face_of(a);
    // Taken by value before the duplication, because copying a face that belongs to a person moves
    // that person's centroid.
    const std::vector<double> centroid_before = PersonTable::get_instance()->get(person)->centroid;

    const int64_t before = time(nullptr);
    const PhotoID copy = photos->duplicate(a, "/photos/a-copy.png", BackingPhotoID(9));
    ASSERT_TRUE(copy.is_valid());
    EXPECT_NE(copy, a);

    std::optional<PhotoRow> original = photos->get_row(a);
    std::optional<PhotoRow> row = photos->get_row(copy);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->master.filepath, "/photos/a-copy.png");
    EXPECT_EQ(row->editable_id, BackingPhotoID(9));
    EXPECT_EQ(row->master.dim, original->master.dim);
    EXPECT_EQ(row->master.filesize, original->master.filesize);
    EXPECT_EQ(row->master.timestamp, original->master.timestamp);
    EXPECT_EQ(row->master.file_format, PhotoFileFormat::PNG);
    // The applied orientation and the file's own one are separate values. The source was turned to
    // RIGHT_TOP while its file stays TOP_LEFT, and the copy must keep both apart.
    EXPECT_EQ(row->orientation, Orientation::RIGHT_TOP);
    EXPECT_EQ(row->master.original_orientation, Orientation::TOP_LEFT);
    EXPECT_EQ(row->exposure_time, original->exposure_time);
    EXPECT_EQ(row->import_id, original->import_id);
    EXPECT_EQ(row->event_id, EventID(5));
    EXPECT_EQ(row->md5, original->md5);
    EXPECT_EQ(row->thumbnail_md5, original->thumbnail_md5);
    EXPECT_EQ(row->exif_md5, original->exif_md5);
    EXPECT_EQ(row->flags, 0x14u);
    EXPECT_EQ(row->rating, Rating::FOUR);
    EXPECT_EQ(row->title, original->title);
    EXPECT_EQ(row->ocr_text, std::optional<std::string>("Hello harbour Second line"));
    EXPECT_EQ(photos->get_raw_transformations(copy), photos->get_raw_transformations(a));
    EXPECT_GE(row->time_created, before);
    // Not copied: the backlinks, the re-import time; metadata_dirty takes the
    // column default.
    EXPECT_EQ(row->backlinks, std::nullopt);
    // Asked in SQL with IFNULL, so that a stored NULL can be told from a stored 0.
    EXPECT_EQ(query("SELECT IFNULL(time_reimported, 'NULL') FROM PhotoTable WHERE id=" + std::to_string(copy.id)),
              "NULL");
    EXPECT_FALSE(row->metadata_dirty);

    // The text lines and faces come along, searchable and with their persons.
    const auto lines = OcrLineTable::get_instance()->get_for_photo(copy);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->text, "Hello harbour");
    EXPECT_EQ(lines[1]->text, "Second line");
    // The search result is looked up by the raw photo id. It holds the copy only if the copied
    // lines were made searchable, not merely stored.
    EXPECT_TRUE(OcrLineTable::get_instance()->search("harbour").count(copy.id));
    const FaceRows faces = FaceTable::get_instance()->get_for_photo(copy);
    ASSERT_EQ(faces.size(), 2u);
    // Only the first face of the source was given to a person, so the second copy has -1, which
    // stands for no person.
    EXPECT_EQ(faces[0]->person_id, person);
    EXPECT_EQ(faces[1]->person_id, -1);

    // The person now has the copy too: three faces, centroid moved towards {1, 0}.
    auto person_row = PersonTable::get_instance()->get(person);
    // Two faces belonged to the person before the copy, and the one linked face that was copied
    // makes three.
    EXPECT_EQ(person_row->face_count, 3);
    // The old centroid weighs two faces and the copied embedding {1, 0} weighs one. For example,
    // {0.71, 0.71} gives {2.41, 1.41}, which normalises to about {0.86, 0.51}.
    expect_near(person_row->centroid, normalised({2 * centroid_before[0] + 1, 2 * centroid_before[1]}));

    // Analysis results are not copied: the copy is analysed on its own.
    EXPECT_EQ(counts(copy), (Counts{2, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(counts(a), FULL);
}

// Neither a source id without a row nor a path that b already holds is an exception: duplicate
// returns an invalid id and logs nothing. There is no copy whose rows could be counted, so
// whole-table totals before and after show that nothing was written.
TEST_F(PhotoDuplicationTest, DuplicateOfAMissingPhotoOrOntoATakenNameIsInvalid) {
    orvtest::LogCapture capture;
    const std::string photo_rows = query("SELECT COUNT(*) FROM PhotoTable");
    const std::string ocr_rows = query("SELECT COUNT(*) FROM OcrLineTable");
    const std::string face_rows = query("SELECT COUNT(*) FROM FaceTable");

    EXPECT_TRUE(photos->duplicate(PhotoID(4242), "/photos/new.png", BackingPhotoID()).is_invalid());
    EXPECT_TRUE(photos->duplicate(a, "/photos/b.png", BackingPhotoID()).is_invalid());

    EXPECT_EQ(query("SELECT COUNT(*) FROM PhotoTable"), photo_rows);
    EXPECT_EQ(query("SELECT COUNT(*) FROM OcrLineTable"), ocr_rows);
    EXPECT_EQ(query("SELECT COUNT(*) FROM FaceTable"), face_rows);
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();
}

// Text lines and faces are copied in separate steps after the new row is in place. A trigger makes
// each INSERT into one of the two tables fail; the other step must still deliver its two rows, and
// the returned id must stay valid.
TEST_F(PhotoDuplicationTest, FailedCopyIsAWarningAndTheDuplicateStands) {
    struct Case {
        const char *trigger;
        const char *warning;
        int lines;
        int faces;
    };
    const Case cases[] = {
        {"CREATE TRIGGER no_copy BEFORE INSERT ON OcrLineTable BEGIN SELECT RAISE(ABORT, 'no lines'); END",
         "Unable to copy OCR lines for duplicated photo: (OcrLineTable.replace_for_photo)", 0, 2},
        {"CREATE TRIGGER no_copy BEFORE INSERT ON FaceTable BEGIN SELECT RAISE(ABORT, 'no faces'); END",
         "Unable to copy faces for duplicated photo: (FaceTable.copy_for_photo)", 2, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.warning);
        exec(c.trigger);
        orvtest::LogCapture capture;
        // Each round needs its own file name, since duplicating onto a name that is taken returns
        // an invalid id.
        const PhotoID copy = photos->duplicate(a, "/photos/copy-" + std::to_string(n++) + ".png", BackingPhotoID());
        // Both cases use the trigger name no_copy, so it has to be dropped before the next round
        // can create its own.
        exec("DROP TRIGGER no_copy");
        ASSERT_TRUE(copy.is_valid());
        EXPECT_TRUE(row_exists(copy));
        EXPECT_TRUE(capture.contains("PhotoTable:", G_LOG_LEVEL_WARNING)) << capture.dump();
        EXPECT_TRUE(capture.contains(c.warning, G_LOG_LEVEL_WARNING)) << capture.dump();
        EXPECT_EQ(count("OcrLineTable", copy), c.lines);
        EXPECT_EQ(count("FaceTable", copy), c.faces);
    }
}

// ---- Re-import ----

TEST_F(PhotoDuplicationTest, ReimportRewritesTheMasterAndClearsTheAnalysis) {
    auto edits = std::make_shared<KeyValueMap::Collection>();
    auto crop = KeyValueMap::create("crop");
    crop->set_string("left", "10");
    (*edits)["crop"] = crop;
    ASSERT_TRUE(photos->set_transformation_state(a, Orientation::BOTTOM_RIGHT, edits.get()));
    ASSERT_TRUE(photos->replace_flags(a, 0x2));
    ASSERT_TRUE(photos->set_rating(a, Rating::TWO));
    ASSERT_TRUE(photos->set_event(a, EventID(8)));
    photos->update_backlinks(a, "AlbumSource=3|");
    // Kept as the stored text, so that the later comparison shows the edits unchanged character
    // for character.
    const std::string raw_edits = *photos->get_raw_transformations(a);

    // The row is read back and then altered, as reimport finds the photo through the row it is
    // given. Each changed field gets a value that differs from the stored one, so a column left
    // out of the update would be noticed.
    PhotoRow row = *photos->get_row(a);
    const int64_t time_created = row.time_created;
    row.master.dim = Dimensions(1200, 900);
    row.master.filesize = 2222;
    row.master.timestamp = 1800000000;
    row.master.file_format = PhotoFileFormat::JFIF;
    row.master.original_orientation = Orientation::LEFT_BOTTOM;
    row.exposure_time = 1500000000;
    row.md5 = "md5-new";
    row.exif_md5 = std::nullopt;
    row.thumbnail_md5 = "thumb-new";
    row.title = "New title";
    row.ocr_text = std::nullopt;

    orvtest::LogCapture capture;
    const int64_t before = time(nullptr);
    photos->reimport(row);
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();

    // reimport also writes to the caller's row: it stamps the re-import time and sets the applied
    // orientation to the file's. The same time must end up in the table, which is checked further
    // down.
    EXPECT_GE(row.time_reimported, before);
    EXPECT_EQ(row.orientation, Orientation::LEFT_BOTTOM);
    std::optional<PhotoRow> stored = photos->get_row(a);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->master.dim, Dimensions(1200, 900));
    EXPECT_EQ(stored->master.filesize, 2222);
    EXPECT_EQ(stored->master.timestamp, 1800000000);
    EXPECT_EQ(stored->master.file_format, PhotoFileFormat::JFIF);
    EXPECT_EQ(stored->exposure_time, 1500000000);
    EXPECT_EQ(stored->orientation, Orientation::LEFT_BOTTOM) << "the applied orientation is the file's own again";
    EXPECT_EQ(stored->master.original_orientation, Orientation::LEFT_BOTTOM);
    EXPECT_EQ(stored->md5, std::optional<std::string>("md5-new"));
    EXPECT_EQ(stored->exif_md5, std::nullopt);
    EXPECT_EQ(stored->thumbnail_md5, std::optional<std::string>("thumb-new"));
    EXPECT_EQ(stored->title, std::optional<std::string>("New title"));
    EXPECT_EQ(stored->time_reimported, row.time_reimported);
    EXPECT_EQ(stored->ocr_text, std::nullopt);
    // What the user did to the photo stays.
    EXPECT_EQ(photos->get_raw_transformations(a), std::optional<std::string>(raw_edits));
    EXPECT_EQ(stored->flags, 0x2u);
    EXPECT_EQ(stored->rating, Rating::TWO);
    EXPECT_EQ(stored->event_id, EventID(8));
    EXPECT_EQ(stored->backlinks, std::optional<std::string>("AlbumSource=3|"));
    EXPECT_EQ(stored->time_created, time_created);

    EXPECT_EQ(counts(a), NONE);
    EXPECT_EQ(counts(b), FULL);
    // Clearing the lines must also take the photo out of text search; a row count alone would not
    // show that.
    EXPECT_FALSE(OcrLineTable::get_instance()->search("harbour").count(a.id));
}

// Deleting from tables that hold nothing for the photo is no failure, so no warning may appear.
TEST_F(PhotoDuplicationTest, ReimportOfAPhotoWithoutAnalysisIsSilent) {
    const PhotoID bare = add("/photos/bare.png");
    PhotoRow row = *photos->get_row(bare);
    orvtest::LogCapture capture;
    photos->reimport(row);
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();
    EXPECT_EQ(counts(a), FULL);
}

// The clean-up after a re-import runs in four groups: OCR lines, faces, detections with
// constraints and scans, and content-search data. A failing group logs one warning and ends there,
// while the other three still run and reimport does not throw.
TEST_F(PhotoDuplicationTest, ReimportClearsEachAnalysisGroupOnItsOwn) {
    struct Case {
        const char *table;
        const char *warning;
        // What stays of the photo's analysis when that group fails.
        Counts left;
    };
    // The remaining counts show the order within a group. When the detections cannot be deleted,
    // their constraint is already gone (0) but the face scan remains (1), so constraints go first
    // and scans last. Embeddings lead their group, so their failure also keeps the label scan and
    // the rejection.
    const Case cases[] = {
        {"OcrLineTable",
         "Unable to remove OCR lines for reimported photo: (OcrLineTable.delete_rows)",
         {2, 0, 0, 0, 0, 0, 0, 0}},
        {"FaceTable", "Unable to remove faces for reimported photo: (FaceTable.remove)", {0, 2, 0, 0, 0, 0, 0, 0}},
        {"FaceDetectionTable",
         "Unable to remove face detections for reimported photo: (FaceDetectionTable.remove)",
         {0, 0, 2, 0, 1, 0, 0, 0}},
        {"PhotoEmbeddingTable",
         "Unable to remove content-search data for reimported photo: (PhotoEmbeddingTable.remove_for_photo)",
         {0, 0, 0, 0, 0, 1, 1, 1}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        // A new photo for each case keeps the rows left behind by one failure out of the counts of
        // the next.
        const PhotoID id = add("/photos/case-" + std::to_string(n++) + ".png");
        fill_analysis(id);
        exec(std::string("CREATE TRIGGER keep BEFORE DELETE ON ") + c.table +
             " BEGIN SELECT RAISE(ABORT, 'kept'); END");
        PhotoRow row = *photos->get_row(id);
        orvtest::LogCapture capture;
        EXPECT_NO_THROW(photos->reimport(row));
        exec("DROP TRIGGER keep");
        EXPECT_TRUE(capture.contains(c.warning, G_LOG_LEVEL_WARNING)) << capture.dump();
        // Exactly one message means that the other groups finished without an error of their own.
        EXPECT_EQ(capture.count("Unable to remove"), 1u) << capture.dump();
        EXPECT_EQ(counts(id), c.left);
        EXPECT_NE(row.time_reimported, 0);
    }
    EXPECT_EQ(counts(a), FULL);
}

// The master row is rewritten before any analysis is deleted, and an error there is thrown, not
// logged. The caller's row gets its new time and orientation only after that write succeeds, so
// here it keeps the old ones.
TEST_F(PhotoDuplicationTest, ReimportThatCannotRewriteTheRowRaisesAndTouchesNothing) {
    exec("CREATE TRIGGER frozen BEFORE UPDATE ON PhotoTable BEGIN SELECT RAISE(ABORT, 'frozen'); END");
    PhotoRow row = *photos->get_row(a);
    const Orientation orientation = row.orientation;
    // Changed on purpose: if reimport took over the file's orientation before the write,
    // row.orientation would no longer match the value saved above.
    row.master.original_orientation = Orientation::RIGHT_BOTTOM;
    try {
        photos->reimport(row);
        FAIL() << "no error";
    } catch (const DatabaseError &err) {
        // RAISE(ABORT) reaches the caller as an SQLite constraint error, and DatabaseError reports
        // that as LIMITS.
        EXPECT_EQ(err.code(), DatabaseError::LIMITS);
        EXPECT_EQ(err.what().substr(0, 28), "(PhotoTable.reimport_master)") << err.what();
    }
    EXPECT_EQ(row.time_reimported, 0);
    EXPECT_EQ(row.orientation, orientation);
    EXPECT_EQ(counts(a), FULL);
}

// ---- Removal ----

TEST_F(PhotoDuplicationTest, RemoveClearsTheAnalysisAndThenTheRow) {
    // The row goes last, after the analysis; the tests below pin down that order by making single
    // deletes fail.
    photos->remove(a);
    EXPECT_FALSE(row_exists(a));
    EXPECT_EQ(counts(a), NONE);
    EXPECT_TRUE(row_exists(b));
    EXPECT_EQ(counts(b), FULL);
}

// Unlike reimport, remove throws at the first failing delete and skips everything after it.
// Deletes that were already done are not rolled back, and the photo row stays because its turn
// comes last.
TEST_F(PhotoDuplicationTest, RemoveStopsAtTheFirstErrorAndKeepsTheRow) {
    struct Case {
        const char *table;
        const char *operation;
        Counts left;
    };
    // The counts follow the order of deletion. Blocking the faces leaves only the lines cleared:
    // {0, 2, 2, 1, ...}. Blocking the label scans comes late, so just these and the rejections
    // after them remain.
    const Case cases[] = {
        {"FaceTable", "(FaceTable.remove)", {0, 2, 2, 1, 1, 1, 1, 1}},
        {"LabelScanTable", "(LabelScanTable.remove_for_photo)", {0, 0, 0, 0, 0, 0, 1, 1}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        const PhotoID id = add("/photos/remove-" + std::to_string(n++) + ".png");
        fill_analysis(id);
        exec(std::string("CREATE TRIGGER keep BEFORE DELETE ON ") + c.table +
             " BEGIN SELECT RAISE(ABORT, 'kept'); END");
        try {
            photos->remove(id);
            // Not fatal, so the trigger is still dropped and the next case still runs; FAIL would
            // leave the test at this point.
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError &err) {
            EXPECT_EQ(err.what().substr(0, std::string(c.operation).size()), c.operation) << err.what();
        }
        exec("DROP TRIGGER keep");
        EXPECT_TRUE(row_exists(id));
        EXPECT_EQ(counts(id), c.left);
    }
}

// With the delete of the photo row itself blocked, the analysis is already gone when the error is
// thrown. The photo stays in the catalogue without any analysis rows.
TEST_F(PhotoDuplicationTest, RemoveWhoseRowCannotGoRaisesAfterTheCleanUp) {
    exec("CREATE TRIGGER keep BEFORE DELETE ON PhotoTable BEGIN SELECT RAISE(ABORT, 'kept'); END");
    try {
        photos->remove(a);
        FAIL() << "no error";
    } catch (const DatabaseError &err) {
        EXPECT_EQ(err.what().substr(0, 19), "(PhotoTable.remove)") << err.what();
    }
    EXPECT_TRUE(row_exists(a));
    EXPECT_EQ(counts(a), NONE);
}

TEST_F(PhotoDuplicationTest, RemoveByFileClearsEveryGroupAndDeletesTheRow) {
    orvtest::LogCapture capture;
    EXPECT_TRUE(photos->remove_by_file(Gio::File::create_for_path("/photos/a.png")));
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();
    EXPECT_FALSE(row_exists(a));
    EXPECT_EQ(counts(a), NONE);
    EXPECT_EQ(counts(b), FULL);

    // A file the catalogue does not know is no error.
    EXPECT_TRUE(photos->remove_by_file(Gio::File::create_for_path("/photos/unknown.png")));
    EXPECT_TRUE(row_exists(b));
}

// Where remove stops, remove_by_file logs a warning and carries on. The later content-search group
// is still cleared and the photo row is deleted, so true tells that the row went, not that every
// analysis row did.
TEST_F(PhotoDuplicationTest, RemoveByFileGoesOnPastAFailedGroup) {
    exec("CREATE TRIGGER keep BEFORE DELETE ON FaceDetectionTable BEGIN SELECT RAISE(ABORT, 'kept'); END");
    orvtest::LogCapture capture;
    EXPECT_TRUE(photos->remove_by_file(Gio::File::create_for_path("/photos/a.png")));
    EXPECT_TRUE(capture.contains("PhotoTable:", G_LOG_LEVEL_WARNING));
    EXPECT_TRUE(
        capture.contains("Unable to remove faces for /photos/a.png: (FaceDetectionTable.remove)", G_LOG_LEVEL_WARNING))
        << capture.dump();
    // Faces and detections form one group here, so the failed detections produce a single message
    // about faces, with the file's path in it.
    EXPECT_EQ(capture.count("Unable to remove"), 1u) << capture.dump();
    EXPECT_FALSE(row_exists(a));
    // The faces went before the detections failed; the scans after them stayed.
    EXPECT_EQ(counts(a), (Counts{0, 0, 2, 0, 1, 0, 0, 0}));
}

// A photo row that cannot be deleted is reported by false and a warning, where remove would throw.
TEST_F(PhotoDuplicationTest, RemoveByFileWhoseRowsCannotGoIsFalse) {
    exec("CREATE TRIGGER keep BEFORE DELETE ON PhotoTable BEGIN SELECT RAISE(ABORT, 'kept'); END");
    orvtest::LogCapture capture;
    EXPECT_FALSE(photos->remove_by_file(Gio::File::create_for_path("/photos/a.png")));
    // 19 is SQLite's constraint error code, which RAISE(ABORT) produces, followed by the text from
    // the trigger.
    EXPECT_TRUE(capture.contains("remove: [19] kept", G_LOG_LEVEL_WARNING)) << capture.dump();
    EXPECT_TRUE(row_exists(a));
}

} // namespace
