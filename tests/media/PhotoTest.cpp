// The photo over its row and files: construction with and without an editable,
// readers and predicates, identity, the plain setters and the user data.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "CommandlineOptions.h"
#include "EditingTools.h"
#include "Exporter.h"
#include "LibraryMonitor.h"
#include "PhotoTestSupport.h"
#include "Rating.h"
#include "core/Alteration.h"
#include "db/OcrLineTable.h"
#include "support/BlacklistSupport.h"
#include "support/TestSupport.h"
#include "util/image.h"

using namespace phototest;

// ---- Construction ----

TEST_F(PhotoTest, AVanishedEditableRecordIsCleanedUpSilently) {
    PhotoRow row = add_row(image("a.jpg", 64, 48));
    // No backing row with ID 99 was added, so the photo row now links to an editable that cannot
    // be found.
    PhotoTable::get_instance()->attach_editable(row, BackingPhotoID(99));
    // The turn and the transformation stand for edits made on the lost editable. They must go with
    // it, since they would otherwise be applied to the master.
    PhotoTable::get_instance()->set_orientation(row.photo_id, Orientation::RIGHT_TOP);
    auto crop = KeyValueMap::create("crop");
    crop->set_int("left", 1);
    PhotoTable::get_instance()->set_transformation(row.photo_id, *crop);

    orvtest::LogCapture log;
    auto photo = load(row.photo_id);
    EXPECT_FALSE(photo->has_editable());
    EXPECT_EQ(photo->get_editable_id(), BackingPhotoID());
    EXPECT_FALSE(photo->has_transformations());
    // With the link dropped, the photo answers from the master's state again.
    EXPECT_EQ(photo->get_filesize(), row.master.filesize);
    // The repair must reach the catalogue as well as the object: the link becomes -1, the
    // transformations are emptied and the orientation goes back to 1. Otherwise the next load
    // would meet the same broken link.
    EXPECT_EQ(query("SELECT editable_id FROM PhotoTable"), "-1");
    EXPECT_EQ(query("SELECT transformations FROM PhotoTable"), "");
    EXPECT_EQ(query("SELECT orientation FROM PhotoTable"), "1");
    EXPECT_FALSE(log.contains("", G_LOG_LEVEL_WARNING)) << log.dump();
    EXPECT_FALSE(log.contains("", G_LOG_LEVEL_CRITICAL)) << log.dump();
    // The clean-up happens while the photo is being built, and nobody is told of it as a change.
    EXPECT_TRUE(announced().empty());
}

// A read that fails is no answer: the catalogue keeps the link and the edits,
// and the photo runs without its editable until the next start.
TEST_F(PhotoTest, AFailedEditableFetchKeepsEverything) {
    PhotoRow row = add_row_with_editable(image("a.jpg", 64, 48), image("a_modified.jpg", 32, 32));
    auto crop = KeyValueMap::create("crop");
    // All four edges are needed for has_crop() to be checked below; equal values make a crop of a
    // single pixel, which is enough here.
    for (const char *key : {"left", "top", "right", "bottom"})
        crop->set_int(key, 5);
    PhotoTable::get_instance()->set_transformation(row.photo_id, *crop);
    // The text is kept as the table holds it, so that the later comparison would show even a
    // rewrite in another form.
    const std::string stored_edits = query("SELECT transformations FROM PhotoTable");
    // The row is read before the interruption begins. The failure then strikes the fetch of the
    // editable during construction, not the fetch of the photo row itself.
    const std::optional<PhotoRow> stored = PhotoTable::get_instance()->get_row(row.photo_id);
    ASSERT_TRUE(stored);

    dbtest::interrupt_after(0);
    orvtest::LogCapture log;
    auto failed = TestPhoto::create(*stored);
    // Passing no handler switches the interruption off. Without this the queries below, which
    // inspect the catalogue, could be interrupted too.
    sqlite3_progress_handler(DatabaseTable::db, 0, nullptr, nullptr);

    EXPECT_TRUE(log.contains("Unable to fetch editable state for [" + std::to_string(row.photo_id.id) + "]",
                             G_LOG_LEVEL_WARNING))
        << log.dump();
    // The object behaves as if it had no editable, but in memory it keeps its crop. This is what
    // separates a failed fetch from a record that is really gone, where the edits are cleared.
    EXPECT_FALSE(failed->has_editable());
    EXPECT_EQ(failed->get_editable_id(), BackingPhotoID());
    EXPECT_TRUE(failed->is_master_source());
    EXPECT_TRUE(failed->has_crop());
    EXPECT_EQ(failed->get_filesize(), row.master.filesize);
    // Nothing in the catalogue may have changed: the link, the backing row and the edits are all
    // still there.
    EXPECT_EQ(query("SELECT editable_id FROM PhotoTable"), std::to_string(row.editable_id.id));
    EXPECT_EQ(query("SELECT COUNT(*) FROM BackingPhotoTable"), "1");
    EXPECT_EQ(query("SELECT transformations FROM PhotoTable"), stored_edits);

    // Loading again with a working database finds the editable, which proves that the failure left
    // no lasting trace.
    auto photo = load(row.photo_id);
    EXPECT_TRUE(photo->has_editable());
    EXPECT_EQ(photo->get_editable_file()->get_basename(), "a_modified.jpg");
    EXPECT_EQ(photo->get_raw_dimensions(), Dimensions(32, 32));
}

// ---- Readers, predicates and identity ----

TEST_F(PhotoTest, ReadersAndPredicatesFollowTheEditableAndTheMimic) {
    // The master and the editable differ in size, so the dimensions alone tell which of them the
    // photo answers from. The mimic has the master's size, as a substitute for it.
    const std::string master = image("master.jpg", 64, 48);
    const std::string editable = image("master_modified.jpg", 40, 30);
    const std::string mimic = image("mimic.jpg", 64, 48);
    PhotoRow plain = add_row(master);
    PhotoRow edited = add_row_with_editable(image("other.jpg", 64, 48), editable);

    // The baseline is the file the pixels are taken from and the source is the file the photo
    // stands for. They part only when a mimic replaces the master.
    struct Case {
        bool with_editable;
        bool with_mimic;
        std::string baseline, source;
        bool master_baseline, master_source, editable_baseline, editable_source;
    };
    // Without an editable, a mimic takes over as baseline while the master stays the source. With
    // one, the editable is read for both, mimic or not; is_editable_baseline() nevertheless
    // answers false as soon as a mimic is set.
    const Case cases[] = {
        {false, false, "master.jpg", "master.jpg", true, true, false, false},
        {false, true, "mimic.jpg", "master.jpg", false, true, false, false},
        {true, false, "master_modified.jpg", "master_modified.jpg", false, false, true, true},
        {true, true, "master_modified.jpg", "master_modified.jpg", false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.with_editable ? "editable" : "no editable") + (c.with_mimic ? ", mimic" : ""));
        // Each case builds a new photo from the stored row, so a mimic set in one case cannot
        // carry over into the next.
        auto photo =
            TestPhoto::create(*PhotoTable::get_instance()->get_row(c.with_editable ? edited.photo_id : plain.photo_id));
        if (c.with_mimic)
            photo->set_mimic_reader(photo_file_format::create_reader(PhotoFileFormat::JFIF, mimic));
        EXPECT_EQ(photo->get_baseline_reader()->get_file()->get_basename(), c.baseline);
        EXPECT_EQ(photo->get_actual_file()->get_basename(), c.baseline);
        EXPECT_EQ(photo->get_source_reader()->get_file()->get_basename(), c.source);
        EXPECT_EQ(photo->get_file()->get_basename(), c.source);
        EXPECT_EQ(photo->is_mimicked(), c.with_mimic);
        EXPECT_EQ(photo->has_editable(), c.with_editable);
        EXPECT_EQ(photo->is_master_baseline(), c.master_baseline);
        EXPECT_EQ(photo->is_master_source(), c.master_source);
        EXPECT_EQ(photo->is_editable_baseline(), c.editable_baseline);
        EXPECT_EQ(photo->is_editable_source(), c.editable_source);
        EXPECT_EQ(photo->does_editable_exist(), c.with_editable);
        EXPECT_TRUE(photo->does_master_exist());
        EXPECT_EQ(photo->get_editable_photo_state().has_value(), c.with_editable);
        // The photo answers from the editable's state once it has one.
        EXPECT_EQ(photo->get_raw_dimensions(), c.with_editable ? Dimensions(40, 30) : Dimensions(64, 48));
        // The master always counts and the editable adds one; a mimic is not a backing file and
        // adds nothing.
        EXPECT_EQ(photo->get_backing_files_state().size(), c.with_editable ? 2u : 1u);
        // The master's own state stays reachable at 64x48, even while the editable answers for the
        // raw dimensions.
        EXPECT_EQ(photo->get_master_photo_state().dim, Dimensions(64, 48));
        EXPECT_FALSE(photo->would_use_mimic());
    }

    // The option that forbids substitute images.
    commandline_options::no_mimicked_images = true;
    // The option is on while the photo is built and given its reader, and off again before the
    // check. So the reader must have been refused at that time, not merely hidden by
    // is_mimicked(). Resetting it also keeps this global from affecting later tests.
    auto photo = TestPhoto::create(*PhotoTable::get_instance()->get_row(plain.photo_id));
    photo->set_mimic_reader(photo_file_format::create_reader(PhotoFileFormat::JFIF, mimic));
    commandline_options::no_mimicked_images = false;
    EXPECT_FALSE(photo->is_mimicked());
}

TEST_F(PhotoTest, TextFormsAndIds) {
    // No row and no file is needed here: the photo is built straight from a filled-in record, and
    // the paths are used as text only.
    PhotoRow row;
    row.photo_id = PhotoID(42);
    row.master.filepath = "/pictures/a.jpg";
    auto photo = TestPhoto::create(row);
    EXPECT_EQ(photo->to_string(), "[42] /pictures/a.jpg");
    photo->set_mimic_reader(photo_file_format::create_reader(PhotoFileFormat::JFIF, "/data/mimic.jpg"));
    EXPECT_EQ(photo->to_string(), "[42] /pictures/a.jpg (/data/mimic.jpg)");
    EXPECT_EQ(photo->get_basename(), "a.jpg");

    row.photo_id = PhotoID(255);
    row.master.filepath = "plain.jpg";
    auto other = TestPhoto::create(row);
    // The ID is written as 16 hexadecimal digits with leading zeros after the type name, so 255
    // ends in ff.
    EXPECT_EQ(other->get_source_id(), "thumb00000000000000ff");
    EXPECT_EQ(other->get_typename(), "thumb");
    EXPECT_EQ(other->get_instance_id(), 255);
    EXPECT_EQ(Photo::get_photo_key(*other), 255);
    // A path without a directory is its own basename, and a photo without a title uses that
    // basename as its name.
    EXPECT_EQ(other->get_basename(), "plain.jpg");
    EXPECT_EQ(other->get_name(), "plain.jpg");
    // Titles are cleaned when the row is read.
    row.title = "  Beach\nday ";
    // Blanks at both ends are dropped and the line break inside becomes a space.
    EXPECT_EQ(TestPhoto::create(row)->get_title(), "Beach day");
}

TEST_F(PhotoTest, TwoLivePhotosWithOneIdEndTheProgram) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PhotoRow row;
    row.photo_id = PhotoID(7);
    row.master.filepath = "/pictures/a.jpg";
    auto first = TestPhoto::create(row);
    auto second = TestPhoto::create(row);
    // Comparing a photo with itself is allowed, and so is comparing two IDs. Only two different
    // objects that carry the same ID are treated as a broken rule, because one row must not have
    // two live photos.
    EXPECT_TRUE(first->equals(first));
    row.photo_id = PhotoID(8);
    EXPECT_FALSE(first->equals(TestPhoto::create(row)));
    // The expected text is the failed condition as it is printed on the way out, so rewording that
    // assertion breaks this test.
    EXPECT_DEATH(first->equals(second), "photo_id.id != other_photo_id.id");
}

TEST_F(PhotoTest, FormatsForThumbnailsAndExport) {
    auto jpeg = add_photo(image("a.jpg", 16, 16));
    auto bmp = add_photo(image("b.bmp", 16, 16, "bmp"));
    EXPECT_EQ(jpeg->get_preferred_thumbnail_format(), PhotoFileFormat::JFIF);
    EXPECT_EQ(jpeg->get_best_export_file_format(), PhotoFileFormat::JFIF);
    // BMP files are written, but without their metadata.
    EXPECT_EQ(bmp->get_file_format(), PhotoFileFormat::BMP);
    EXPECT_EQ(bmp->get_best_export_file_format(), photo_file_format::get_system_default_format());

    struct Case {
        ExportFormatParameters params;
        PhotoFileFormat expected;
    };
    // UNMODIFIED keeps the file's own format, even for BMP and although its parameters carry the
    // system default. CURRENT falls back to JPEG, since BMP is not the best format to export to. A
    // format given explicitly is taken as it is.
    const Case cases[] = {
        {ExportFormatParameters::unmodified(), PhotoFileFormat::BMP},
        {ExportFormatParameters::current(), PhotoFileFormat::JFIF},
        {ExportFormatParameters::for_format(PhotoFileFormat::PNG), PhotoFileFormat::PNG},
        {ExportFormatParameters::for_JPEG(JpegQuality::MEDIUM), PhotoFileFormat::JFIF},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bmp->get_export_format_for_parameters(c.params), c.expected)
            << export_format_mode::get_nick(c.params.mode);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // LAST names no format that a photo could work out. Callers must replace it with a definite
    // mode before asking; otherwise the program ends.
    EXPECT_DEATH(bmp->get_export_format_for_parameters(ExportFormatParameters::last()),
                 "get_export_format_for_parameters: unsupported export format mode");
}

TEST(ExportFormatParameters, Constructors) {
    const PhotoFileFormat system = photo_file_format::get_system_default_format();
    struct Case {
        ExportFormatParameters params;
        ExportFormatMode mode;
        PhotoFileFormat format;
        JpegQuality quality;
    };
    // Whatever a constructor is not told is filled in: the system default for the format and HIGH
    // for the quality. The format therefore means nothing by itself, and the mode has to be looked
    // at first.
    const Case cases[] = {
        {ExportFormatParameters::current(), ExportFormatMode::CURRENT, system, JpegQuality::HIGH},
        {ExportFormatParameters::unmodified(), ExportFormatMode::UNMODIFIED, system, JpegQuality::HIGH},
        {ExportFormatParameters::last(), ExportFormatMode::LAST, system, JpegQuality::HIGH},
        {ExportFormatParameters::for_format(PhotoFileFormat::PNG), ExportFormatMode::SPECIFIED, PhotoFileFormat::PNG,
         JpegQuality::HIGH},
        {ExportFormatParameters::for_JPEG(JpegQuality::MEDIUM), ExportFormatMode::SPECIFIED, PhotoFileFormat::JFIF,
         JpegQuality::MEDIUM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(export_format_mode::get_nick(c.mode));
        EXPECT_EQ(c.params.mode, c.mode);
        EXPECT_EQ(c.params.format, c.format);
        EXPECT_EQ(c.params.quality, c.quality);
    }
    // The enumerator's number is pinned here, so renumbering HIGH fails this test even if every
    // use of the name still compiles.
    EXPECT_EQ(static_cast<int>(JpegQuality::HIGH), 90);
}

TEST(RedeyeInstance, BoundsRectanglesBothWays) {
    // Both sides halve to 4, as 9 / 2 drops its fraction, and the centre is (10 + 4, 20 + 4).
    const RedeyeInstance spot = RedeyeInstance::from_bounds_rect(GdkRectangle{10, 20, 8, 9});
    EXPECT_EQ(spot.radius, 4);
    EXPECT_EQ(spot.center.x, 14);
    EXPECT_EQ(spot.center.y, 24);
    // The way back spans twice the radius from (14 - 4, 24 - 4), so the ninth row is lost: 8x9
    // returns as 8x8. Only squares with an even side come back unchanged.
    const GdkRectangle bounds = RedeyeInstance::to_bounds_rect(spot);
    EXPECT_TRUE(rectangles_equal(bounds, GdkRectangle{10, 20, 8, 8})) << rectangle_to_string(bounds);
}

// ---- Plain setters ----

TEST_F(PhotoTest, RatingsStayWithinTheirRange) {
    auto photo = add_photo(image("a.jpg", 16, 16));
    struct Step {
        const char *what;
        std::function<void()> act;
        Rating expected;
        bool announced;
    };
    // The order matters, because each step starts from the rating the one before it left. A value
    // outside the range is ignored, not moved to the nearest end: 6 leaves the photo unrated, it
    // does not make it FIVE. Stepping beyond either end is likewise no change.
    const Step steps[] = {
        {"six", [&] { photo->set_rating(static_cast<Rating>(6)); }, Rating::UNRATED, false},
        {"minus two", [&] { photo->set_rating(static_cast<Rating>(-2)); }, Rating::UNRATED, false},
        {"unchanged", [&] { photo->set_rating(Rating::UNRATED); }, Rating::UNRATED, false},
        {"unrated down", [&] { photo->decrease_rating(); }, Rating::REJECTED, true},
        {"rejected down", [&] { photo->decrease_rating(); }, Rating::REJECTED, false},
        {"rejected up", [&] { photo->increase_rating(); }, Rating::UNRATED, true},
        {"four", [&] { photo->set_rating(Rating::FOUR); }, Rating::FOUR, true},
        {"four up", [&] { photo->increase_rating(); }, Rating::FIVE, true},
        {"five up", [&] { photo->increase_rating(); }, Rating::FIVE, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // Clearing first means that only this step's own announcement is compared.
        clear_announced();
        step.act();
        EXPECT_EQ(photo->get_rating(), step.expected);
        EXPECT_EQ(query("SELECT rating FROM PhotoTable"), std::to_string(static_cast<int>(step.expected)));
        // A real change gives exactly one announcement with one word, and a refused or repeated
        // value gives none.
        EXPECT_EQ(announced(), step.announced ? std::vector<Words>{{"metadata:rating"}} : std::vector<Words>{});
    }
}

TEST_F(PhotoTest, TitleDateAndEvent) {
    auto photo = add_photo(image("a.jpg", 16, 16));
    // The title is cleaned before it is stored, so the object and the row both hold the trimmed
    // text.
    photo->set_title(" Harbour ");
    EXPECT_EQ(photo->get_title(), "Harbour");
    EXPECT_EQ(query("SELECT title FROM PhotoTable"), "Harbour");
    // Both words come in a single announcement, so a listener reacts once to a new title. The
    // keywords are included because the title is part of what can be searched.
    EXPECT_EQ(announced(), (std::vector<Words>{{"metadata:name", "indexable:keywords"}}));
    clear_announced();
    // The comparison is with the cleaned title already held, so the same word without blanks is no
    // change.
    photo->set_title("Harbour");
    EXPECT_TRUE(announced().empty());

    // A date is written even when it is unchanged.
    dbtest::StatementTrace trace(DatabaseTable::db);
    photo->set_exposure_time(photo->get_exposure_time());
    // The trace counts the statements that ran, which is the only way to see a write that leaves
    // the value as it was.
    EXPECT_EQ(trace.count("UPDATE PhotoTable SET exposure_time=? WHERE id=?"), 1u);
    EXPECT_EQ(announced(), (std::vector<Words>{{"metadata:exposure-time"}}));
    photo->set_exposure_time(1300000000);
    EXPECT_EQ(query("SELECT exposure_time FROM PhotoTable"), "1300000000");

    clear_announced();
    // The event link is written and the success returned, but this setter announces nothing.
    EXPECT_TRUE(photo->set_event_id(EventID(12)));
    EXPECT_EQ(photo->get_event_id(), EventID(12));
    EXPECT_EQ(query("SELECT event_id FROM PhotoTable"), "12");
    EXPECT_TRUE(announced().empty());
}

TEST_F(PhotoTest, FlagsWriteOnlyChanges) {
    auto photo = add_photo(image("a.jpg", 16, 16));
    // The extra words are joined to the "metadata:flags" that a flag change announces by itself.
    const auto extra = Alteration::create("metadata", "flagged");
    dbtest::StatementTrace trace(DatabaseTable::db);
    // The text has to match the traced statement exactly; if the query in the table class is
    // reworded, the counts below drop to zero.
    const std::string update = "UPDATE PhotoTable SET flags=? WHERE id=?";

    EXPECT_EQ(photo->add_flags(Photo::FLAG_FLAGGED, extra), Photo::FLAG_FLAGGED);
    EXPECT_EQ(trace.count(update), 1u);
    EXPECT_EQ(announced(), (std::vector<Words>{{"metadata:flags", "metadata:flagged"}}));

    clear_announced();
    // Setting a bit that is set, toggling no bits and removing a bit that is not set all leave the
    // value alone. They return the current flags, write nothing and announce nothing, so the count
    // stays at 1.
    EXPECT_EQ(photo->add_flags(Photo::FLAG_FLAGGED, extra), Photo::FLAG_FLAGGED);
    EXPECT_EQ(photo->toggle_flags(0), Photo::FLAG_FLAGGED);
    EXPECT_EQ(photo->remove_flags(Photo::FLAG_TRASHED), Photo::FLAG_FLAGGED);
    EXPECT_EQ(trace.count(update), 1u);
    EXPECT_TRUE(announced().empty());

    // Bits the library does not use yet, so that the photo stays in the collection.
    const uint64_t spare = 0x20, other_spare = 0x40;
    // One call adds 0x20 and removes the flagged bit, in one write. The toggle then adds 0x40,
    // which gives 0x60.
    EXPECT_EQ(photo->add_remove_flags(spare, Photo::FLAG_FLAGGED), spare);
    EXPECT_EQ(photo->toggle_flags(other_spare), spare | other_spare);
    // Replacing always writes.
    EXPECT_EQ(photo->replace_flags(photo->get_flags()), spare | other_spare);
    // The first write and the three since then make 4. The announcements were cleared after the
    // first, so they number 3.
    EXPECT_EQ(trace.count(update), 4u);
    EXPECT_EQ(announced().size(), 3u);
    EXPECT_EQ(query("SELECT flags FROM PhotoTable"), std::to_string(spare | other_spare));

    auto other = add_photo(image("b.jpg", 16, 16));
    // The two lists are handled in one call, each with its own bits: one photo gains the flagged
    // bit, the other goes from 0x60 to 0x40.
    std::vector<std::shared_ptr<Photo>> add{other}, remove{photo};
    Photo::add_remove_many_flags(&add, Photo::FLAG_FLAGGED, nullptr, &remove, spare, nullptr);
    EXPECT_EQ(other->get_flags(), Photo::FLAG_FLAGGED);
    EXPECT_EQ(photo->get_flags(), other_spare);
    // The count of open transactions must be back at zero, or later writes would stay uncommitted.
    EXPECT_EQ(DatabaseTable::in_transaction(), 0);
}

// Each flag change announces "metadata:flags" with the words it was given and no
// others: the words of one photo's change never reach another's, one by one or
// held back by a freeze and merged there.
TEST_F(PhotoTest, FlagChangesOfManyPhotosEachAnnounceTheirOwnWords) {
    std::vector<std::shared_ptr<TestPhoto>> photos = {add_photo(image("a.jpg", 16, 16)),
                                                      add_photo(image("b.jpg", 16, 16))};
    // Bits the library does not use yet, so that the photos stay in the collection.
    const uint64_t spare = 0x20, other_spare = 0x40;
    // One call to add_remove_flags(): which photo, which bits and words go in, and the one
    // announcement expected in return.
    struct Change {
        size_t photo;
        uint64_t add;
        uint64_t remove;
        const char *extra; // "subject:detail", or none
        Words announced;
    };
    // The photos take turns, so words left over from one change would show up in the next. Each
    // step really alters bits, as an unchanged value announces nothing. After the last step both
    // photos have neither bit set, which the frozen part below relies on.
    const std::vector<Change> changes = {
        {0, spare, 0, "metadata:flagged", {"metadata:flags", "metadata:flagged"}},
        {1, spare, 0, nullptr, {"metadata:flags"}},
        {0, other_spare, spare, "metadata:rating", {"metadata:flags", "metadata:rating"}},
        {1, 0, spare, nullptr, {"metadata:flags"}},
        {0, 0, other_spare, nullptr, {"metadata:flags"}},
    };
    for (size_t i = 0; i < changes.size(); i++) {
        const Change &change = changes[i];
        clear_announced();
        photos[change.photo]->add_remove_flags(change.add, change.remove,
                                               change.extra ? Alteration::create_from_list(change.extra) : nullptr);
        // Comparing the whole list, not searching it, also catches a second announcement or an
        // additional word.
        EXPECT_EQ(announced(), std::vector<Words>{change.announced}) << "change " << i;
    }

    // Held back: each photo's changes merge into its own entry alone.
    clear_announced();
    // Nothing is announced until the thaw. Two changes to each photo must then come out as one
    // entry per photo: the first keeps "metadata:flagged" although its bit was removed again, and
    // the second must not pick it up.
    photos_->freeze_notifications();
    photos[0]->add_flags(spare, Alteration::create_from_list("metadata:flagged"));
    photos[1]->add_flags(spare);
    photos[1]->add_flags(other_spare);
    photos[0]->remove_flags(spare);
    photos_->thaw_notifications();
    std::vector<Words> merged = announced();
    // The order in which the photos come out of the thaw is not part of the rule, so the entries
    // are sorted before they are compared.
    std::sort(merged.begin(), merged.end());
    EXPECT_EQ(merged, (std::vector<Words>{{"metadata:flagged", "metadata:flags"}, {"metadata:flags"}}));

    // And a plain change afterwards still says only what it is.
    clear_announced();
    // The second photo still has both bits from the frozen part, so this removal is a real change.
    // It would show any words that the merge had left behind.
    photos[1]->remove_flags(spare | other_spare);
    EXPECT_EQ(announced(), std::vector<Words>{{"metadata:flags"}});
}

TEST_F(PhotoTest, EmptyTextRemovesTheRecognisedLines) {
    auto photo = add_photo(image("a.jpg", 16, 16));
    auto without_text = add_photo(image("b.jpg", 16, 16));
    photo->set_ocr_text("EXIT");
    EXPECT_EQ(announced(), (std::vector<Words>{{"indexable:keywords"}}));
    auto line = OcrLineRow::create();
    line->text = "EXIT";
    // The lines are kept in a table of their own, apart from the text in the photo row. They have
    // to be stored here by hand so that there is something to remove.
    OcrLineTable::get_instance()->replace_for_photo(photo->get_photo_id(), {line});

    clear_announced();
    // An empty text means no text: the getter gives nullopt, not an empty string, and the lines of
    // this photo go as well. If they stayed, they would describe text the photo no longer has.
    photo->set_ocr_text("");
    EXPECT_EQ(photo->get_ocr_text(), std::nullopt);
    EXPECT_EQ(query("SELECT ocr_text FROM PhotoTable WHERE id=" + std::to_string(photo->get_photo_id().id)), "");
    EXPECT_TRUE(OcrLineTable::get_instance()->get_for_photo(photo->get_photo_id()).empty());
    EXPECT_EQ(announced(), (std::vector<Words>{{"indexable:keywords"}}));

    clear_announced();
    // A photo that never had text treats both forms of "none" as no change.
    without_text->set_ocr_text("");
    without_text->set_ocr_text(std::nullopt);
    EXPECT_TRUE(announced().empty());
}

TEST_F(PhotoTest, MarksImportRunsAndBacklinks) {
    auto photo = add_photo(image("a.jpg", 16, 16));
    // The second call repeats the value and must stay silent, which is why "metadata:master-dirty"
    // appears only once in the list below.
    photo->set_master_metadata_dirty(true);
    photo->set_master_metadata_dirty(true);
    EXPECT_TRUE(photo->is_master_metadata_dirty());
    EXPECT_EQ(query("SELECT metadata_dirty FROM PhotoTable"), "1");
    photo->set_import_id(ImportID(2000));
    EXPECT_EQ(photo->get_import_id(), ImportID(2000));
    EXPECT_EQ(announced(), (std::vector<Words>{{"metadata:master-dirty"}, {"metadata:import-id"}}));

    photo->commit_backlinks(nullptr, std::string("tag=3"));
    EXPECT_EQ(query("SELECT backlinks FROM PhotoTable"), "tag=3");

    // A refused write keeps the old state, with the warning.
    exec("CREATE TRIGGER no_runs BEFORE UPDATE OF import_id ON PhotoTable BEGIN SELECT RAISE(ABORT, 'no'); END");
    clear_announced();
    orvtest::LogCapture log;
    // The trigger makes SQLite refuse the update. The object must then keep 2000 like the row, for
    // taking 3000 would leave the two disagreeing until the next load, and announcing it would
    // report a change that did not happen.
    photo->set_import_id(ImportID(3000));
    EXPECT_EQ(photo->get_import_id(), ImportID(2000));
    EXPECT_TRUE(log.contains("Unable to write import ID for [", G_LOG_LEVEL_WARNING)) << log.dump();
    EXPECT_TRUE(announced().empty());
}

// A write of the text the row already holds is left out (a photo restored from
// the trash that was linked nowhere), and only that one: a refused write shows.
TEST_F(PhotoTest, WritesBacklinksOnlyWhenTheRowHoldsOtherText) {
    auto photo = add_photo(image("a.jpg", 16, 16));
    // A new row holds NULL, which is not the same as holding an empty text. The first commit
    // without links is therefore written and turns NULL into an empty string.
    EXPECT_EQ(query("SELECT backlinks IS NULL FROM PhotoTable"), "1");
    photo->commit_backlinks(nullptr, std::nullopt);
    EXPECT_EQ(query("SELECT backlinks IS NULL FROM PhotoTable"), "0");
    EXPECT_EQ(query("SELECT backlinks FROM PhotoTable"), "");

    // With this trigger every attempt to write the column fails and logs a warning, so the warning
    // shows whether a write was attempted.
    exec("CREATE TRIGGER no_links BEFORE UPDATE OF backlinks ON PhotoTable BEGIN SELECT RAISE(ABORT, 'no'); END");
    struct Step {
        std::optional<std::string> text;
        bool written;
    };
    // No text and an empty text both match the empty string in the row and are left out. "tag=3"
    // differs, so it is attempted and refused, and the row stays empty.
    for (const Step &step : {Step{std::nullopt, false}, Step{std::string(), false}, Step{std::string("tag=3"), true}}) {
        SCOPED_TRACE(step.text.value_or("(none)"));
        orvtest::LogCapture log;
        photo->commit_backlinks(nullptr, step.text);
        EXPECT_EQ(log.contains("Unable to update link state for [", G_LOG_LEVEL_WARNING), step.written) << log.dump();
        EXPECT_EQ(query("SELECT backlinks FROM PhotoTable"), "");
    }
    exec("DROP TRIGGER no_links");
    // The same text was refused a moment ago. It has to be written now, so a failed write must not
    // be remembered as what the row holds.
    photo->commit_backlinks(nullptr, std::string("tag=3"));
    EXPECT_EQ(query("SELECT backlinks FROM PhotoTable"), "tag=3");
    exec("CREATE TRIGGER no_links BEFORE UPDATE OF backlinks ON PhotoTable BEGIN SELECT RAISE(ABORT, 'no'); END");
    orvtest::LogCapture log;
    // The row holds this text already, so the trigger is never reached. This check has to come
    // before the next commit, because both share one log and the refused write adds the warning.
    photo->commit_backlinks(nullptr, std::string("tag=3"));
    EXPECT_FALSE(log.contains("Unable to update link state for [", G_LOG_LEVEL_WARNING)) << log.dump();
    // Clearing links that exist is a real change: it is attempted, refused and reported, and the
    // old text stays.
    photo->commit_backlinks(nullptr, std::nullopt);
    EXPECT_TRUE(log.contains("Unable to update link state for [", G_LOG_LEVEL_WARNING)) << log.dump();
    EXPECT_EQ(query("SELECT backlinks FROM PhotoTable"), "tag=3");
}

TEST(LibraryMonitorBlacklist, HoldsFilesUntilReleased) {
    auto file = Gio::File::create_for_path("/pictures/a.jpg");
    EXPECT_FALSE(LibraryMonitor::is_blacklisted(file));
    LibraryMonitor::blacklist_file(file, "test");
    // A second file object for the same path counts for the same entry, so the list goes by
    // location and not by object.
    LibraryMonitor::blacklist_file(Gio::File::create_for_path("/pictures/a.jpg"), "test");
    EXPECT_TRUE(LibraryMonitor::is_blacklisted(Gio::File::create_for_path("/pictures/a.jpg")));
    // Each blacklisting holds the file: both releases must pass their hold time.
    LibraryMonitor::unblacklist_file(file);
    LibraryMonitor::unblacklist_file(file);
    // A release does not take effect at once; right after both calls the file is still held.
    EXPECT_TRUE(LibraryMonitor::is_blacklisted(file));
    // The list is reached through static functions and outlives this test, so the pending releases
    // are run to their end here. Otherwise the path would still be held when another test uses it.
    EXPECT_TRUE(orvtest::finish_blacklist_releases(file));
}
