// Following the files on disk: the two-phase reimport of a rewritten master,
// moves of the master and the editable, and their modification times.
#include <giomm/fileinfo.h>
#include <gtest/gtest.h>

#include "PhotoTestSupport.h"
#include "Rating.h"
#include "photos/PhotoMetadata.h"
#include "support/MetadataTestSupport.h"
#include "support/TestSupport.h"
#include "util/File.h"

using namespace phototest;

namespace {

// Plays out changes to a photo's files behind the program's back and checks how the photo follows.
// A reimport has two phases: preparing reads the file into a state without touching the photo, and
// finishing applies that state and announces one combined change. What happens to the photo
// between the two must be merged, not overwritten, which several tests provoke on purpose. For
// moves and timestamps the tests compare announced words, signals and SQL, and the helper here
// builds file information that carries just a modification time.
Glib::RefPtr<Gio::FileInfo> info_with_time(int64_t seconds) {
    Glib::RefPtr<Gio::FileInfo> info = Glib::wrap(g_file_info_new());
    info->set_attribute_uint64(G_FILE_ATTRIBUTE_TIME_MODIFIED, static_cast<guint64>(seconds));
    return info;
}

std::string md5_of_file(const std::string &path) {
    return orvtest::md5_of(orvtest::read_file(path));
}

} // namespace

// edited_photo gives a photo whose crop, text and date are dropped or kept depending on the kind
// of reimport; it clears the announcements so that a test sees its own. prepare runs the first
// phase and uses EXPECT, because ASSERT cannot be used in a function that returns a value.
class PhotoReimportTest : public PhotoTest {
protected:
    // A photo with a crop, recognised text and a date, as a library photo has them.
    std::shared_ptr<TestPhoto> edited_photo(PhotoRow &row) {
        row = add_row(image("a.jpg", 64, 48));
        auto photo = load(row.photo_id);
        photo->set_crop(Box(2, 2, 29, 29));
        photo->set_ocr_text("EXIT");
        photo->set_exposure_time(1234);
        clear_announced();
        return photo;
    }
    std::shared_ptr<PhotoReimportMasterState> prepare(const std::shared_ptr<TestPhoto> &photo) {
        std::shared_ptr<PhotoReimportMasterState> state;
        EXPECT_TRUE(photo->prepare_for_reimport_master(state));
        EXPECT_NE(state, nullptr);
        return state;
    }
};

TEST_F(PhotoReimportTest, ARatingRewrittenOutsideIsAFullReimport) {
    PhotoRow row;
    auto photo = edited_photo(row);
    // exiftool rewrites the file without the photo's knowledge, so its rating and checksum are out
    // of date until the reimport.
    ASSERT_TRUE(metatest::exiftool_write(row.master.filepath, {"-XMP-xmp:Rating=3"}));

    auto state = prepare(photo);
    // Nothing changes before the finish.
    EXPECT_EQ(photo->get_rating(), Rating::UNRATED);
    EXPECT_TRUE(photo->has_crop());
    EXPECT_TRUE(announced().empty());

    std::vector<std::string> signals;
    photo->signal_master_reimported().connect([&](auto &) { signals.push_back("master"); });
    photo->signal_baseline_reimported().connect([&](auto &) { signals.push_back("baseline"); });
    photo->signal_source_reimported().connect([&](auto &) { signals.push_back("source"); });
    photo->finish_reimport_master(state);

    // All the changes arrive in a single announcement. The image words are what sets a full
    // reimport apart from the metadata-only one in the next test.
    EXPECT_EQ(announced(), (std::vector<Words>{{"metadata:md5", "metadata:rating", "image:master", "image:baseline"}}));
    EXPECT_EQ(signals, (std::vector<std::string>{"master", "baseline", "source"}));
    EXPECT_EQ(photo->reimport_metadata.size(), 1u);
    EXPECT_EQ(photo->get_rating(), Rating::THREE);
    EXPECT_EQ(photo->get_master_md5(), md5_of_file(row.master.filepath));
    // The recognised text and the edits were made for the old pixels, so a full reimport clears
    // them in the photo and, as the reopened one shows, the crop in the record.
    EXPECT_EQ(photo->get_ocr_text(), std::nullopt);
    EXPECT_FALSE(photo->has_transformations());
    // A file without a date keeps the photo's.
    EXPECT_EQ(photo->get_exposure_time(), 1234);

    photo = reopen(row.photo_id);
    EXPECT_EQ(photo->get_rating(), Rating::THREE);
    EXPECT_EQ(photo->get_master_md5(), md5_of_file(row.master.filepath));
    EXPECT_EQ(photo->get_master_filesize(), static_cast<int64_t>(orvtest::read_file(row.master.filepath).size()));
    EXPECT_FALSE(photo->has_crop());
    EXPECT_EQ(photo->get_exposure_time(), 1234);
    EXPECT_NE(query("SELECT time_reimported FROM PhotoTable"), "0");
}

TEST_F(PhotoReimportTest, AMetadataOnlyReimportKeepsTheEdits) {
    PhotoRow row;
    auto photo = edited_photo(row);
    std::shared_ptr<PhotoMetadata> metadata = photo->get_master_metadata();
    metadata->set_rating(Rating::FOUR);
    std::shared_ptr<PhotoReimportMasterState> state;
    // Here the program itself writes the file, and the state comes from that write instead of from
    // prepare_for_reimport_master.
    ASSERT_TRUE(photo->persist_master_metadata(*metadata, state));
    EXPECT_EQ(metatest::find(metatest::exiftool_read(row.master.filepath), "XMP-xmp:Rating")->text(), "4");

    // A rotation made while the state was carried to the main loop stays.
    photo->set_orientation(Orientation::RIGHT_TOP);
    clear_announced();
    photo->finish_update_master_metadata(state);
    // No image word: the pixels are taken as unchanged, so crop and rotation stay valid.
    EXPECT_EQ(announced(), (std::vector<Words>{{"metadata:md5", "metadata:rating"}}));
    EXPECT_EQ(photo->get_rating(), Rating::FOUR);
    EXPECT_TRUE(photo->has_crop());
    EXPECT_EQ(photo->get_orientation(), Orientation::RIGHT_TOP);

    photo = reopen(row.photo_id);
    EXPECT_TRUE(photo->has_crop());
    EXPECT_EQ(photo->get_orientation(), Orientation::RIGHT_TOP);
    EXPECT_EQ(photo->get_rating(), Rating::FOUR);
    EXPECT_EQ(photo->get_master_md5(), md5_of_file(row.master.filepath));
}

TEST_F(PhotoReimportTest, TheOrientationTagBeatsTheUsersRotation) {
    PhotoRow row = add_row(image("a.jpg", 64, 48));
    auto photo = load(row.photo_id);
    // BOTTOM_RIGHT is orientation 3, a half turn by the user; the 6 written into the file next
    // must replace it.
    photo->set_orientation(Orientation::BOTTOM_RIGHT);
    ASSERT_TRUE(metatest::exiftool_write(row.master.filepath, {"-Orientation#=6"}));
    clear_announced();
    photo->finish_reimport_master(prepare(photo));

    ASSERT_EQ(announced().size(), 1u);
    EXPECT_TRUE(announced()[0].count("image:orientation"));
    EXPECT_EQ(photo->get_orientation(), Orientation::RIGHT_TOP);
    EXPECT_EQ(photo->get_original_orientation(), Orientation::RIGHT_TOP);
    // The stored 64x48 is given as displayed: orientation 6 swaps the sides to 48x64.
    EXPECT_EQ(photo->get_original_dimensions(), Dimensions(48, 64));
    EXPECT_EQ(reopen(row.photo_id)->get_orientation(), Orientation::RIGHT_TOP);
}

TEST_F(PhotoReimportTest, ChangesBetweenPrepareAndFinishSurvive) {
    PhotoRow row;
    auto photo = edited_photo(row);
    ASSERT_TRUE(metatest::exiftool_write(row.master.filepath, {"-XMP-xmp:Rating=2"}));
    // The state is fixed here; the flag, event, title and new path set below are not in it.
    // Finishing must keep them and still bring in the rating of 2 and drop the crop.
    auto state = prepare(photo);

    photo->add_flags(Photo::FLAG_FLAGGED);
    ASSERT_TRUE(photo->set_event_id(EventID(5)));
    photo->set_title("Kept");
    const auto moved = Gio::File::create_for_path(path("moved.jpg"));
    // The file is moved on disk first and the photo told afterwards, since set_master_file only
    // follows a move and does not make one.
    Gio::File::create_for_path(row.master.filepath)->move(moved);
    photo->set_master_file(moved);
    photo->finish_reimport_master(state);

    // The checks run on the photo in memory and on one reopened from the record; the casts give
    // both entries the one type an initializer list needs.
    for (auto current :
         {std::static_pointer_cast<Photo>(photo), std::static_pointer_cast<Photo>(reopen(row.photo_id))}) {
        EXPECT_EQ(current->get_flags(), Photo::FLAG_FLAGGED);
        EXPECT_EQ(current->get_event_id(), EventID(5));
        EXPECT_EQ(current->get_title(), "Kept");
        EXPECT_EQ(current->get_master_file()->get_basename(), "moved.jpg");
        EXPECT_EQ(current->get_rating(), Rating::TWO);
        EXPECT_FALSE(current->has_crop());
    }

    // A title the file brings in wins over one set meanwhile.
    photo = reopen(row.photo_id);
    ASSERT_TRUE(metatest::exiftool_write(moved->get_path(), {"-XMP-dc:Title=From the file"}));
    // Prepared again after the file gained a title, so this state carries one and, unlike before,
    // overrides the title set meanwhile.
    state = prepare(photo);
    photo->set_title("Meanwhile");
    photo->finish_reimport_master(state);
    EXPECT_EQ(photo->get_title(), "From the file");
    EXPECT_EQ(reopen(row.photo_id)->get_title(), "From the file");
}

TEST_F(PhotoReimportTest, AFileThatIsNoImageIsNotReimported) {
    PhotoRow row = add_row(image("a.jpg", 64, 48));
    auto photo = load(row.photo_id);
    orvtest::write_file(row.master.filepath, "no longer an image");
    orvtest::LogCapture log;
    std::shared_ptr<PhotoReimportMasterState> state;
    EXPECT_FALSE(photo->prepare_for_reimport_master(state));
    EXPECT_EQ(state, nullptr);
    EXPECT_TRUE(log.contains("no longer a recognized image", G_LOG_LEVEL_CRITICAL)) << log.dump();
    EXPECT_TRUE(log.contains("Unable to retrieve photo state from " + row.master.filepath + " for reimport",
                             G_LOG_LEVEL_WARNING));

    std::shared_ptr<PhotoReimportEditableState> editable_state;
    // This photo has no editable, so the editable's first phase fails like the master's: false,
    // and no state.
    EXPECT_FALSE(photo->prepare_for_reimport_editable(editable_state));
    EXPECT_EQ(editable_state, nullptr);
}

TEST_F(PhotoReimportTest, MovingTheMasterAnnouncesItsFiles) {
    auto photo = add_photo(image("a.jpg", 16, 16));
    std::vector<std::string> signals;
    photo->signal_master_replaced().connect([&](const auto &old_file, const auto &new_file) {
        signals.push_back(old_file->get_basename() + ">" + new_file->get_basename());
    });
    photo->signal_baseline_replaced().connect([&] { signals.push_back("baseline"); });

    dbtest::StatementTrace trace(DatabaseTable::db);
    // Setting the file it already has costs neither a statement nor an announcement.
    photo->set_master_file(photo->get_master_file());
    EXPECT_TRUE(trace.sql.empty());
    EXPECT_TRUE(announced().empty());

    photo->set_master_file(Gio::File::create_for_path(path("b.jpg")));
    EXPECT_EQ(signals, (std::vector<std::string>{"a.jpg>b.jpg", "baseline"}));
    // Without a title the file's name is the photo's name, hence metadata:name. With no editable,
    // the master is also baseline and source, so those words come along.
    EXPECT_EQ(announced(), (std::vector<Words>{{"backing:master", "metadata:name", "backing:source", "backing:baseline",
                                                "indexable:keywords"}}));
    EXPECT_EQ(photo->get_basename(), "b.jpg");
    EXPECT_EQ(query("SELECT filename FROM PhotoTable"), path("b.jpg"));

    // A photo with a title does not show its file's name.
    photo->set_title("Harbour");
    clear_announced();
    photo->set_master_file(Gio::File::create_for_path(path("c.jpg")));
    EXPECT_EQ(announced(),
              (std::vector<Words>{{"backing:master", "backing:source", "backing:baseline", "indexable:keywords"}}));
}

// The collections file a photo under the hash of its master's path in canonical
// form, worked out once: a move, and a reimport finished after it, leave the
// photo answering with its new path's hash, whatever form the catalogue gave.
TEST_F(PhotoReimportTest, TheMasterPathsHashFollowsTheMaster) {
    // The expected value is worked out from the canonical path, so different spellings of one file
    // must give the same hash.
    const auto hash_of = [](const std::string &path) { return std::hash<std::string_view>()(canonical_path(path)); };
    // The file's name, and what stands before it in the path the catalogue gives.
    const struct {
        // With ./ or a second slash before the name the path leads to the same file, but the
        // string differs, and so would its plain hash.
        std::string name, stored_prefix;
    } cases[] = {{"plain.jpg", ""}, {"dotted.jpg", "./"}, {"doubled.jpg", "/"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string at = image(c.name, 64, 48);
        const std::string moved_to = path("moved-" + c.name);
        auto photo = add_photo(path(c.stored_prefix + c.name));
        EXPECT_EQ(photo->hash_master_filepath(), hash_of(at));

        // Prepared while the file stood at its old place: finishing must not bring that path or
        // its hash back.
        auto state = prepare(photo);
        const auto moved = Gio::File::create_for_path(moved_to);
        Gio::File::create_for_path(at)->move(moved);
        photo->set_master_file(moved);
        EXPECT_EQ(photo->hash_master_filepath(), hash_of(moved_to));
        photo->finish_reimport_master(state);
        EXPECT_EQ(photo->get_master_filepath(), moved_to);
        EXPECT_EQ(photo->hash_master_filepath(), hash_of(moved_to));

        // Moving back to the first path shows that the hash follows a second move as well.
        moved->move(Gio::File::create_for_path(at));
        photo->set_master_file(Gio::File::create_for_path(at));
        EXPECT_EQ(photo->hash_master_filepath(), hash_of(at));
    }
}

TEST_F(PhotoReimportTest, MovingTheEditableAnnouncesItsFiles) {
    PhotoRow row = add_row_with_editable(image("a.jpg", 16, 16), image("a_modified.jpg", 16, 16));
    auto photo = load(row.photo_id);
    std::vector<std::string> signals;
    photo->signal_editable_replaced().connect([&](const auto &old_file, const auto &new_file) {
        signals.push_back(old_file->get_basename() + ">" + new_file->get_basename());
    });

    photo->set_editable_file(Gio::File::create_for_path(path("b_modified.jpg")));
    EXPECT_EQ(signals, (std::vector<std::string>{"a_modified.jpg>b_modified.jpg"}));
    // The editable supplies baseline and source when there is one, so no master word appears.
    EXPECT_EQ(announced(), (std::vector<Words>{{"backing:editable", "backing:baseline", "backing:source"}}));
    EXPECT_EQ(query("SELECT filepath FROM BackingPhotoTable"), path("b_modified.jpg"));
    EXPECT_EQ(reopen(row.photo_id)->get_editable_file()->get_basename(), "b_modified.jpg");

    // Without an editable there is nothing to move.
    clear_announced();
    add_photo(image("c.jpg", 16, 16))->set_editable_file(Gio::File::create_for_path(path("c_modified.jpg")));
    EXPECT_TRUE(announced().empty());
}

TEST_F(PhotoReimportTest, ModificationTimes) {
    PhotoRow row = add_row(image("a.jpg", 16, 16));
    auto photo = load(row.photo_id);
    dbtest::StatementTrace trace(DatabaseTable::db);
    // The first call repeats the time already recorded and the second concerns an editable this
    // photo does not have; neither may reach the database.
    photo->set_master_timestamp(info_with_time(row.master.timestamp));
    photo->update_editable_modification_time(info_with_time(99));
    EXPECT_TRUE(trace.sql.empty());
    EXPECT_TRUE(announced().empty());

    photo->set_master_timestamp(info_with_time(1000));
    EXPECT_EQ(announced(), (std::vector<Words>{{"metadata:master-timestamp", "metadata:baseline-timestamp"}}));
    EXPECT_EQ(photo->get_timestamp(), 1000);
    EXPECT_EQ(query("SELECT timestamp FROM PhotoTable"), "1000");

    PhotoRow edited = add_row_with_editable(image("b.jpg", 16, 16), image("b_modified.jpg", 16, 16));
    auto with_editable = load(edited.photo_id);
    clear_announced();
    with_editable->set_master_timestamp(info_with_time(1000));
    with_editable->update_editable_modification_time(info_with_time(2000));
    // With an editable, the baseline time goes with it: changing the master's announces the master
    // alone, and get_timestamp answers 2000, not 1000.
    EXPECT_EQ(announced(), (std::vector<Words>{{"metadata:master-timestamp"},
                                               {"metadata:editable-timestamp", "metadata:baseline-timestamp"}}));
    EXPECT_EQ(with_editable->get_timestamp(), 2000);
    EXPECT_EQ(query("SELECT timestamp FROM BackingPhotoTable"), "2000");
}

// The program may go on after a failed batch: the level it opened is closed.
TEST_F(PhotoReimportTest, AFailedTimestampBatchLeavesNoOpenTransaction) {
    std::vector<std::shared_ptr<TestPhoto>> edited;
    for (const char *name : {"a", "b"}) {
        PhotoRow row = add_row_with_editable(image(std::string(name) + ".jpg", 16, 16),
                                             image(std::string(name) + "_modified.jpg", 16, 16));
        edited.push_back(load(row.photo_id));
    }
    Photo::EditableInfoMap map;
    for (const auto &photo : edited)
        map[photo] = info_with_time(5000);
    // The second photo the batch reaches is refused.
    const auto second = std::next(map.begin())->first;
    // The map's own order decides which photo comes second, so the trigger is tied to the id found
    // through the map. By then the first photo's row has been updated, and RAISE(ABORT) undoes
    // just the failing statement, so taking the first update back is up to the batch's
    // transaction.
    exec("CREATE TRIGGER refuse BEFORE UPDATE OF timestamp ON BackingPhotoTable WHEN NEW.id = " +
         std::to_string(second->get_editable_id().id) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");

    EXPECT_THROW(Photo::update_many_editable_timestamps(map), DatabaseError);
    // A level left open would keep later work inside a transaction that is never committed.
    EXPECT_EQ(DatabaseTable::in_transaction(), 0);
    EXPECT_EQ(query("SELECT COUNT(*) FROM BackingPhotoTable WHERE timestamp = 5000"), "0");
    // The photos in memory must not run ahead of the rolled back record.
    for (const auto &photo : edited)
        EXPECT_NE(photo->get_timestamp(), 5000);
    // The catalogue is usable afterwards.
    exec("DROP TRIGGER refuse");
    Photo::update_many_editable_timestamps(map);
    EXPECT_EQ(query("SELECT COUNT(*) FROM BackingPhotoTable WHERE timestamp = 5000"), "2");
    EXPECT_EQ(DatabaseTable::in_transaction(), 0);
}
