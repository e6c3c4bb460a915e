// The library's photos at start-up, their look-ups by file, size and id, their
// thumbnails, imports and duplicates.
#include <fcntl.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "AppDirs.h"
#include "BatchImport.h"
#include "MimicManager.h"
#include "PhotoMonitor.h"
#include "PhotoTestSupport.h"
#include "Rating.h"
#include "ThumbnailCache.h"
#include "core/Alteration.h"
#include "db/FaceDetectionTable.h"
#include "db/PersonTable.h"
#include "photos/PhotoFileFormat.h"
#include "support/TestSupport.h"
#include "util/File.h"
#include "util/System.h"

using namespace phototest;

namespace {

using PhotoList = LibraryPhotoSourceCollection::PhotoList;

// The helpers write rows into the catalogue, and LibraryPhoto::init() then turns them into photos.
// A test therefore adds its rows first, calls init(), and finds the photos again with photo_of().
class LibraryTest : public PhotoTest {
protected:
    // The collection and the mimic manager are globals, so they are dropped after each test, ahead
    // of the base class's own teardown.
    void TearDown() override {
        library_photo_global.reset();
        library_photo_mimic_manager.reset();
        PhotoTest::TearDown();
    }

    // A stored photo whose master is `master` (which need not exist), with the
    // size, time and format of the real file `like`.
    PhotoRow add_stored(const std::string &like, const std::string &master, uint64_t flags = 0,
                        std::optional<PhotoFileFormat> format = std::nullopt) {
        PhotoRow row;
        // Everything about the master is read from the real file; the path and, if given, the
        // format are then overwritten. That is how a row can name a file that does not exist or a
        // format the file does not have.
        row.master = state_of(like);
        row.master.filepath = master;
        if (format)
            row.master.file_format = *format;
        row.import_id = ImportID(1000);
        // Built from the path, so each master has a checksum of its own that a test can spell out
        // when it looks a photo up.
        row.md5 = "md5-of-" + master;
        EXPECT_TRUE(PhotoTable::get_instance()->add(row).is_valid());
        // Flags are written in a second step and by id, so they reach the table while the returned
        // row does not carry them.
        if (flags != 0) {
            EXPECT_TRUE(PhotoTable::get_instance()->replace_flags(row.photo_id, flags));
        }
        return row;
    }

    // The editable record of a stored photo.
    void attach(PhotoRow &row, const std::string &like, const std::string &editable) {
        // Works like add_stored(): size, time and format come from `like`, the path from
        // `editable`, which need not exist either.
        BackingPhotoState state = state_of(like);
        state.filepath = editable;
        BackingPhotoRow backing = BackingPhotoTable::get_instance()->add(state);
        PhotoTable::get_instance()->attach_editable(row, backing.id);
    }

    // Asks the collection by id first, then searches the trashcan and the offline bin one by one,
    // because trashed and offline photos are kept there.
    static std::shared_ptr<LibraryPhoto> photo_of(const PhotoRow &row) {
        if (auto photo = library_photo_global->fetch(row.photo_id))
            return photo;
        for (const auto &tank : {library_photo_global->get_trashcan(), library_photo_global->get_offline_bin()}) {
            for (const auto &object : tank->get_all()) {
                auto photo = std::static_pointer_cast<LibraryPhoto>(object);
                if (photo->get_photo_id() == row.photo_id)
                    return photo;
            }
        }
        // Null says that the row made no photo, which the tests use to check that RAW and unknown
        // rows are left out.
        return nullptr;
    }

    static void set_mtime(const std::string &path, time_t seconds) {
        // Access time and modification time both get whole seconds with no fraction, so two files
        // given the same second have exactly equal times.
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    static Glib::RefPtr<Gio::FileInfo> info_of(const std::string &path) {
        // Matching a file to a photo goes by its size and its modification time; the two attribute
        // groups asked for here contain them.
        return Gio::File::create_for_path(path)->query_info("standard::*,time::*");
    }

    static Glib::RefPtr<Gio::File> file(const std::string &path) { return Gio::File::create_for_path(path); }
};

// A two-colour marker: red on the left half, blue on the right.
Glib::RefPtr<Gdk::Pixbuf> marker(int width, int height) {
    // No alpha channel and 8 bits a sample, so a pixel is three bytes. fill() reads its colour as
    // red, green, blue, alpha: 0x0000ffff is opaque blue and 0xff0000ff opaque red.
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
    pixbuf->fill(0x0000ffff);
    // A sub-pixbuf shares its parent's pixels, so filling it paints the left half of the marker:
    // for a width of 360, the columns 0 to 179.
    Gdk::Pixbuf::create_subpixbuf(pixbuf, 0, 0, width / 2, height)->fill(0xff0000ff);
    return pixbuf;
}

// The dominant channel of a pixel: 'r', 'g' or 'b'.
char colour_at(const Glib::RefPtr<Gdk::Pixbuf> &pixbuf, int x, int y) {
    // Rows can be padded, so the step from one to the next is the rowstride and not width times
    // channels. Pixel (10, 10) with three channels lies at 10 rowstrides plus 30 bytes.
    const guint8 *p = pixbuf->get_pixels() + y * pixbuf->get_rowstride() + x * pixbuf->get_n_channels();
    // Red must beat both others outright. A tie between green and blue gives 'b', and so does an
    // even grey.
    if (p[0] > p[1] && p[0] > p[2])
        return 'r';
    return p[1] > p[2] ? 'g' : 'b';
}

} // namespace

// Five rows cover the ways a row can go: RAW and unknown formats make no photo, and the others
// land in the trashcan or the offline bin. None becomes a live photo.
TEST_F(LibraryTest, StartUpSortsRowsIntoTheirPlaces) {
    const std::string like = image("like.jpg", 40, 30);
    PhotoRow raw = add_stored(like, path("IMG_1.CR2"), 0, PhotoFileFormat::RAW);
    PhotoRow unknown = add_stored(like, path("odd.xyz"), 0, PhotoFileFormat::UNKNOWN);
    PhotoRow trashed = add_stored(like, path("trashed.jpg"), Photo::FLAG_TRASHED | LibraryPhoto::FLAG_LEGACY_REJECTED);
    PhotoRow offline = add_stored(like, path("offline.jpg"), Photo::FLAG_OFFLINE | LibraryPhoto::FLAG_LEGACY_FAVORITE);
    PhotoRow both = add_stored(like, path("both.jpg"),
                               Photo::FLAG_TRASHED | Photo::FLAG_OFFLINE | LibraryPhoto::FLAG_LEGACY_REJECTED |
                                   LibraryPhoto::FLAG_LEGACY_FAVORITE);

    std::vector<std::pair<uint64_t, uint64_t>> progress;
    orvtest::LogCapture log;
    // The false returned here does not stop the load; a later test returns true and gets the full
    // load too.
    LibraryPhoto::init([&](uint64_t current, uint64_t total) {
        progress.emplace_back(current, total);
        return false;
    });

    // The monitor is called before each row with the number already done, so the last call says 4
    // of 5. Rows that make no photo are counted too.
    EXPECT_EQ(progress, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}}));
    EXPECT_TRUE(log.contains("Not loading photo " + std::to_string(unknown.photo_id.id) + " (" + path("odd.xyz") +
                                 "): no driver for its format PHOTO_FILE_FORMAT_UNKNOWN",
                             G_LOG_LEVEL_WARNING))
        << log.dump();
    // A RAW row is left out without a word; the unknown format alone draws the warning.
    EXPECT_FALSE(log.contains("IMG_1.CR2")) << log.dump();

    // Five rows less two without a photo leave three: two in the trashcan, one in the offline bin
    // and none live.
    EXPECT_EQ(library_photo_global->get_count(), 0);
    EXPECT_EQ(library_photo_global->get_trashcan_count(), 2);
    EXPECT_EQ(library_photo_global->get_offline_count(), 1);
    EXPECT_TRUE(library_photo_global->get_trashcan()->contains(photo_of(trashed)));
    // Trashed wins over offline: a photo with both flags is in the trashcan and is not counted as
    // offline.
    EXPECT_TRUE(library_photo_global->get_trashcan()->contains(photo_of(both)));
    EXPECT_TRUE(library_photo_global->get_offline_bin()->contains(photo_of(offline)));
    EXPECT_EQ(photo_of(raw), nullptr);
    EXPECT_EQ(photo_of(unknown), nullptr);
    // The rows without a photo stay for a later run.
    EXPECT_EQ(query("SELECT COUNT(*) FROM PhotoTable"), "5");

    // The legacy marks became ratings, in memory and in the catalogue.
    EXPECT_EQ(photo_of(trashed)->get_rating(), Rating::REJECTED);
    EXPECT_EQ(photo_of(offline)->get_rating(), Rating::FIVE);
    // With both legacy marks set, the favourite wins over the rejected.
    EXPECT_EQ(photo_of(both)->get_rating(), Rating::FIVE);
    // The legacy bits are gone once they have been turned into a rating; the trashed and offline
    // bits stay.
    EXPECT_EQ(photo_of(both)->get_flags(), Photo::FLAG_TRASHED | Photo::FLAG_OFFLINE);
    const std::string id = std::to_string(both.photo_id.id);
    // Trashed alone is stored as 4, as the last query here shows, so 12 is 4 for trashed plus 8
    // for offline.
    EXPECT_EQ(query("SELECT flags FROM PhotoTable WHERE id=" + id), "12");
    EXPECT_EQ(query("SELECT rating FROM PhotoTable WHERE id=" + id), "5");
    EXPECT_EQ(query("SELECT flags FROM PhotoTable WHERE id=" + std::to_string(trashed.photo_id.id)), "4");

    // init() makes the mimic manager along with the collection and ties it to that collection.
    ASSERT_NE(library_photo_mimic_manager, nullptr);
    EXPECT_EQ(library_photo_mimic_manager->get_sources(), library_photo_global);
    EXPECT_EQ(library_photo_mimic_manager->get_impersonators_dir()->get_basename(), "mimics");
}

// The formats read through gdk-pixbuf loaders have drivers, so their rows become
// photos; a RAW row still makes none.
TEST_F(LibraryTest, StartUpLoadsTheRowsOfTheLoaderFormats) {
    const std::string like = image("like.jpg", 40, 30);
    const std::string webp = image("a.webp", 40, 30, "webp");
    const std::string avif = image("b.avif", 48, 32, "avif");
    PhotoRow webp_row = add_stored(webp, webp);
    PhotoRow avif_row = add_stored(avif, avif);
    // Makes sure that the format was recognised from the file itself; without that the rows would
    // not test the loader formats.
    ASSERT_EQ(webp_row.master.file_format, PhotoFileFormat::WEBP);
    ASSERT_EQ(avif_row.master.file_format, PhotoFileFormat::AVIF);
    std::vector<PhotoRow> decoded = {webp_row, avif_row};
    const std::string fixtures = orvtest::fixtures_dir();
    // The HEIF picture comes from a folder of fixtures and is left out when there is none; the
    // expected count below follows the list.
    if (!fixtures.empty()) {
        const std::string heic = fixtures + "/Stonehenge.heic";
        decoded.push_back(add_stored(heic, heic));
        EXPECT_EQ(decoded.back().master.file_format, PhotoFileFormat::HEIF);
    }
    // No JPEG XL loader here: the photo is made, and fails only when it is read.
    PhotoRow jxl = add_stored(like, path("c.jxl"), 0, PhotoFileFormat::JPEGXL);
    // The RAW row should leave no photo and, as the log check shows, no warning.
    PhotoRow raw = add_stored(like, path("IMG_2.CR2"), 0, PhotoFileFormat::RAW);

    orvtest::LogCapture log;
    LibraryPhoto::init();
    EXPECT_FALSE(log.contains("Not loading photo")) << log.dump();

    // One more than the decoded rows, for the JPEG XL photo: two rows without the HEIF fixture
    // give 3, three rows with it give 4. The RAW row adds nothing.
    EXPECT_EQ(library_photo_global->get_count(), static_cast<int>(decoded.size()) + 1);
    for (const PhotoRow &row : decoded) {
        std::shared_ptr<LibraryPhoto> photo = library_photo_global->fetch(row.photo_id);
        ASSERT_NE(photo, nullptr) << row.master.filepath;
        EXPECT_EQ(photo->get_master_file_format(), row.master.file_format);
        // Reads the whole picture at its original size, so a driver that recognises a format but
        // cannot decode it fails here.
        EXPECT_EQ(Dimensions::for_pixbuf(photo->get_master_pixbuf(Scaling::for_original(), false)), row.master.dim)
            << row.master.filepath;
    }
    ASSERT_NE(library_photo_global->fetch(jxl.photo_id), nullptr);
    EXPECT_EQ(library_photo_global->fetch(jxl.photo_id)->get_master_file_format(), PhotoFileFormat::JPEGXL);
    EXPECT_EQ(photo_of(raw), nullptr);
}

// The catalogue keeps master paths unique, so a file can be known in two places
// only as one photo's master and another's editable.
TEST_F(LibraryTest, AFileIsKnownWhereItsFirstPlaceSays) {
    const std::string like = image("like.jpg", 40, 30);
    PhotoRow live = add_stored(like, path("live.jpg"));
    PhotoRow other = add_stored(like, path("other.jpg"));
    // Gives live.jpg two roles, as the master of `live` and as the editable of `other`.
    attach(other, like, path("live.jpg"));
    PhotoRow edited = add_stored(like, path("edited.jpg"));
    attach(edited, like, path("edited_modified.jpg"));
    // Gives edited_modified.jpg two roles as well: the editable of `edited` and the master of a
    // trashed photo.
    PhotoRow shadow = add_stored(like, path("edited_modified.jpg"), Photo::FLAG_TRASHED);
    PhotoRow trashed = add_stored(like, path("gone.jpg"), Photo::FLAG_TRASHED);
    attach(trashed, like, path("gone_modified.jpg"));
    PhotoRow offline = add_stored(like, path("away.jpg"), Photo::FLAG_OFFLINE);
    // The look-up order being tested is live master, live editable, and then the held photos. So
    // live.jpg answers ONLINE although it is also an editable, and edited_modified.jpg answers
    // EDITABLE although a trashed photo has it as master.
    LibraryPhoto::init();

    struct Case {
        std::string path;
        LibraryPhotoSourceCollectionState state;
        std::shared_ptr<LibraryPhoto> photo;
    };
    const Case cases[] = {
        {path("live.jpg"), LibraryPhotoSourceCollectionState::ONLINE, photo_of(live)},
        {path("edited_modified.jpg"), LibraryPhotoSourceCollectionState::EDITABLE, photo_of(edited)},
        {path("gone.jpg"), LibraryPhotoSourceCollectionState::TRASH, photo_of(trashed)},
        {path("away.jpg"), LibraryPhotoSourceCollectionState::OFFLINE, photo_of(offline)},
        // Editables of held photos are in no map.
        {path("gone_modified.jpg"), LibraryPhotoSourceCollectionState::ONLINE, nullptr},
        {path("nowhere.jpg"), LibraryPhotoSourceCollectionState::ONLINE, nullptr},
    };
    for (const Case &c : cases) {
        // Starts from a value that the files not found do not expect, so those two cases show that
        // the state is written even when no photo is returned.
        LibraryPhotoSourceCollectionState state = LibraryPhotoSourceCollectionState::TRASH;
        EXPECT_EQ(library_photo_global->get_state_by_file(file(c.path), state), c.photo) << c.path;
        EXPECT_EQ(state, c.state) << c.path;
    }
    // The narrower look-ups are not subject to that order: each still finds the photo which the
    // general one passed over.
    EXPECT_EQ(library_photo_global->fetch_by_editable_file(file(path("live.jpg"))), photo_of(other));
    EXPECT_EQ(library_photo_global->get_trashed_by_file(file(path("edited_modified.jpg"))), photo_of(shadow));
    EXPECT_EQ(library_photo_global->get_trashed_by_md5("md5-of-" + path("gone.jpg")), photo_of(trashed));
    EXPECT_EQ(library_photo_global->get_offline_by_md5("md5-of-" + path("away.jpg")), photo_of(offline));
    // The checksum belongs to a live photo, and the offline look-up must not offer it.
    EXPECT_EQ(library_photo_global->get_offline_by_md5("md5-of-" + path("live.jpg")), nullptr);
}

// The files are byte-for-byte copies, so their sizes agree and the modification time decides which
// of them match.
TEST_F(LibraryTest, MatchingBackingsComeFromTheCollectionThenTheOfflineBin) {
    const std::string content = orvtest::read_file(image("like.jpg", 40, 30));
    const time_t when = 1400000000;
    // Returns the path, so the call can serve as the `like` argument: the row then records the
    // size and time just given to the file.
    auto copy = [&](const std::string &name, time_t time) {
        orvtest::write_file(path(name), content);
        set_mtime(path(name), time);
        return path(name);
    };
    PhotoRow offline = add_stored(copy("o.jpg", when), path("o.jpg"), Photo::FLAG_OFFLINE);
    // Same size but five seconds later, so it must not turn up among the matches.
    PhotoRow late = add_stored(copy("late.jpg", when + 5), path("late.jpg"));
    PhotoRow live = add_stored(copy("a.jpg", when), path("a.jpg"));
    add_stored(copy("t.jpg", when), path("t.jpg"), Photo::FLAG_TRASHED);
    PhotoRow edited = add_stored(image("other.jpg", 90, 60), path("other.jpg"));
    // The photo's master is a different picture; it can match through its editable alone.
    attach(edited, copy("other_modified.jpg", when), path("other_modified.jpg"));
    LibraryPhoto::init();

    PhotoList masters, editables;
    library_photo_global->fetch_by_matching_backing(info_of(path("a.jpg")), masters, editables);
    // The live photo comes first although the offline one was added to the catalogue before it.
    // The trashed copy has the same size and time and is not offered.
    EXPECT_EQ(masters, (PhotoList{photo_of(live), photo_of(offline)}));
    EXPECT_EQ(editables, PhotoList{photo_of(edited)});
    (void)late;

    // Back online, the photo is a candidate of the collection.
    photo_of(offline)->mark_online();
    // The same two lists are used again, so they are emptied first.
    masters.clear();
    editables.clear();
    library_photo_global->fetch_by_matching_backing(info_of(path("a.jpg")), masters, editables);
    // Two as before, but both photos now come from the collection, as the empty offline bin
    // confirms.
    EXPECT_EQ(masters.size(), 2u);
    EXPECT_EQ(library_photo_global->get_offline_count(), 0);
}

// Photos of one size are candidates in the order they joined the collection, as
// they leave (the first, one in the middle) and come back (at the end), among
// many photos of other sizes that make the index grow.
TEST_F(LibraryTest, PhotosOfOneSizeMatchInTheOrderTheyJoined) {
    const std::string content = orvtest::read_file(image("like.jpg", 40, 30));
    const time_t when = 1400000000;
    std::vector<PhotoRow> same;
    // Of the 40 files, those with k = 1, 5, 9 and so on up to 37 share one size, which makes ten.
    for (int k = 0; k < 40; k++) {
        // Every fourth file has the one size; the others each a size of their own.
        const bool alike = k % 4 == 1;
        const std::string name = "p" + std::to_string(k) + ".jpg";
        // Adds k + 1 zero bytes behind the picture data, so the sizes are all different: p0 grows
        // by 1 byte and p6 by 7.
        orvtest::write_file(path(name), alike ? content : content + std::string(k + 1, '\0'));
        // One time for all the files, so that size alone tells them apart.
        set_mtime(path(name), when);
        PhotoRow row = add_stored(path(name), path(name));
        if (alike)
            same.push_back(row);
    }
    ASSERT_EQ(same.size(), 10u);
    LibraryPhoto::init();
    // Size and time are read from p1.jpg on disk, so the query still works when the photo of
    // p1.jpg is itself in the trash.
    auto matches = [&] {
        PhotoList masters, editables;
        library_photo_global->fetch_by_matching_backing(info_of(path("p1.jpg")), masters, editables);
        EXPECT_TRUE(editables.empty());
        return masters;
    };
    std::vector<std::shared_ptr<LibraryPhoto>> expected;
    for (const PhotoRow &row : same)
        expected.push_back(photo_of(row));
    EXPECT_EQ(matches(), expected);

    // These are positions in `same`, not in `expected`. The photos go in the order first, middle,
    // last, second, which leaves 2, 3, 5, 6, 7 and 8.
    for (size_t gone : {0u, 4u, 9u, 1u}) {
        photo_of(same[gone])->trash();
        // photo_of() also finds the photo after it has moved to the trashcan.
        expected.erase(std::find(expected.begin(), expected.end(), photo_of(same[gone])));
        EXPECT_EQ(matches(), expected) << gone;
    }
    // Returning photos join at the end and not at their former place: 2, 3, 5, 6, 7, 8, then 4,
    // then 0.
    for (size_t back : {4u, 0u}) {
        photo_of(same[back])->untrash();
        expected.push_back(photo_of(same[back]));
        EXPECT_EQ(matches(), expected) << back;
    }
    // The other sizes still find their own photo alone.
    PhotoList masters, editables;
    library_photo_global->fetch_by_matching_backing(info_of(path("p6.jpg")), masters, editables);
    ASSERT_EQ(masters.size(), 1u);
    EXPECT_EQ(masters[0]->get_master_filepath(), path("p6.jpg"));
}

TEST_F(LibraryTest, AReplacedEditableMovesInTheMapAndTheSizeIndex) {
    PhotoRow row = add_row_with_editable(image("a.jpg", 64, 48), image("a_modified.jpg", 64, 48));
    LibraryPhoto::init();
    auto photo = photo_of(row);
    ASSERT_EQ(library_photo_global->fetch_by_editable_file(file(path("a_modified.jpg"))), photo);

    // The file is renamed on disk first, so that the new path exists when the photo is told of it.
    ASSERT_EQ(g_rename(path("a_modified.jpg").c_str(), path("b.jpg").c_str()), 0);
    photo->set_editable_file(file(path("b.jpg")));
    // The old path must be forgotten as well as the new one learnt; otherwise a file later made
    // under the old name would be taken for this photo's editable.
    EXPECT_EQ(library_photo_global->fetch_by_editable_file(file(path("a_modified.jpg"))), nullptr);
    EXPECT_EQ(library_photo_global->fetch_by_editable_file(file(path("b.jpg"))), photo);

    // The editor saves a larger file: its reimport announces image:editable.
    image("b.jpg", 200, 150);
    std::vector<Words> words;
    // Connected after the change of path, so the list holds the announcements from here on.
    library_photo_global->signal_items_altered().connect([&](const AlterationMap &items) {
        for (const auto &[object, alteration] : items)
            words.push_back(words_of(*alteration));
    });
    PhotoList masters, editables;
    library_photo_global->fetch_by_matching_backing(info_of(path("b.jpg")), masters, editables);
    // The file on disk has already grown while the index still holds the old size, so nothing
    // matches until the photo has read its editable again.
    EXPECT_TRUE(editables.empty());
    photo->reimport_editable();
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.back().count("image:editable"), 1u);
    // Now the size known for the photo and the size on disk agree again, which shows that the
    // index followed the announcement.
    library_photo_global->fetch_by_matching_backing(info_of(path("b.jpg")), masters, editables);
    EXPECT_EQ(editables, PhotoList{photo});

    // Reverted, it leaves the map.
    photo->revert_to_master();
    EXPECT_EQ(library_photo_global->fetch_by_editable_file(file(path("b.jpg"))), nullptr);
}

TEST_F(LibraryTest, ImageChangesRenderTheThumbnailsOnceAtIdle) {
    // The thumbnail caches are made once per process, with the first test's folders.
    ORVTEST_RUN_ALONE();
    PhotoRow row = add_row(image("a.jpg", 400, 300));
    LibraryPhoto::init();
    auto photo = photo_of(row);
    int altered = 0;
    // Counts how often the thumbnails are replaced; the test is about this number as much as about
    // the pictures.
    photo->signal_thumbnail_altered().connect([&] { altered++; });
    EXPECT_FALSE(ThumbnailCache::exists(*photo));

    // Box edges are inclusive, so this crop is 200 by 100 and the last one 300 by 150. The three
    // changes come in a row, without the main loop running in between.
    photo->set_crop(Box(0, 0, 199, 99));
    photo->remove_all_transformations();
    photo->set_crop(Box(0, 0, 299, 149));
    // Still zero: the changes have only asked for a rendering, and the main loop has to run before
    // it happens.
    EXPECT_EQ(altered, 0);
    ASSERT_TRUE(orvtest::pump_until([&] { return altered > 0; }));
    // Lets any further rendering run too, so that the count of one also rules out a late second
    // one.
    orvtest::pump_pending();
    EXPECT_EQ(altered, 1);
    // Rendered from the cropped photo, never larger than it.
    EXPECT_EQ(Dimensions::for_pixbuf(photo->get_thumbnail(360)), Dimensions(300, 150));
    // A request for 100 is answered with the 128 size: 300 by 150 scaled to a width of 128 is 64
    // high. One pixel of rounding is allowed.
    EXPECT_TRUE(Dimensions::for_pixbuf(photo->get_thumbnail(100)).approx_equals(Dimensions(128, 64), 1));
    // Fitting the 300 by 150 crop into 90 gives 90 by 45.
    EXPECT_EQ(Dimensions::for_pixbuf(photo->get_preview_pixbuf(Scaling::for_best_fit(90, false))), Dimensions(90, 45));

    // A change of another kind renders nothing.
    photo->set_title("Harbour");
    orvtest::pump_pending();
    // Unchanged after the loop has run, so the new title did not ask for a rendering.
    EXPECT_EQ(altered, 1);
}

TEST_F(LibraryTest, ARotationTurnsTheStoredThumbnails) {
    // The thumbnail caches are made once per process, with the first test's folders.
    ORVTEST_RUN_ALONE();
    PhotoRow row = add_row(image("a.jpg", 400, 200));
    LibraryPhoto::init();
    auto photo = photo_of(row);
    // Replaces the stored thumbnails with the two-colour marker. Its colours show afterwards that
    // the stored pictures were turned and not rendered anew from the photo.
    ThumbnailCache::replace(*photo, 360, marker(360, 180));
    ThumbnailCache::replace(*photo, 128, marker(128, 64));
    int altered = 0;
    photo->signal_thumbnail_altered().connect([&] { altered++; });

    photo->rotate(Rotation::CLOCKWISE);
    EXPECT_EQ(photo->get_orientation(), Orientation::RIGHT_TOP);
    // Already one before the loop has run: a rotation updates the thumbnails on the spot, unlike a
    // crop, which waits for idle time.
    EXPECT_EQ(altered, 1);
    orvtest::pump_pending();
    // The loop has now run and nothing more was announced, so no rendering was queued behind the
    // rotation.
    EXPECT_EQ(altered, 1);
    // The marker turned clockwise: its left half is now on top.
    for (int scale : {360, 128}) {
        Glib::RefPtr<Gdk::Pixbuf> turned = photo->get_thumbnail(scale);
        // The marker is twice as wide as high, so its long side becomes the height: 360 by 180
        // turns into 180 by 360.
        ASSERT_EQ(turned->get_height(), scale);
        EXPECT_EQ(turned->get_width(), scale / 2);
        // Samples the middle column two pixels from the top and, below, two from the bottom edge:
        // row 357 at a height of 360.
        EXPECT_EQ(colour_at(turned, turned->get_width() / 2, 2), 'r');
        EXPECT_EQ(colour_at(turned, turned->get_width() / 2, scale - 3), 'b');
    }

    // Without stored thumbnails, and without the file they could be made again
    // from, the rotation still goes through, with a warning.
    ThumbnailCache::remove(*photo);
    // With the file gone too, there is nothing left to render from, which forces the warning
    // checked below.
    ASSERT_EQ(g_unlink(path("a.jpg").c_str()), 0);
    orvtest::LogCapture log;
    photo->rotate(Rotation::COUNTERCLOCKWISE);
    // The second turn undoes the first, so the orientation is back where it began although the
    // thumbnails failed.
    EXPECT_EQ(photo->get_orientation(), Orientation::TOP_LEFT);
    EXPECT_TRUE(log.contains("Unable to update thumbnails for " + photo->to_string(), G_LOG_LEVEL_WARNING))
        << log.dump();
    // The announcement is made even when the update failed, so listeners still hear of the
    // rotation.
    EXPECT_EQ(altered, 2);
}

// Follows an import through its steps: the file is prepared, the row and the photo are created,
// and the photo joins the collection. The order matters, as each step uses what the one before it
// left.
TEST_F(LibraryTest, ImportedPhotosKeepTheirKeywordsAndFailedOnesLoseTheirRow) {
    LibraryPhoto::init();
    const std::string file = image("a.jpg", 64, 48);
    auto params = PhotoImportParams::create(Gio::File::create_for_path(file), ImportID(1500000000),
                                            PhotoFileSnifferOptions::GET_ALL, std::nullopt, std::nullopt, std::nullopt);
    // Preparation fills params->row from the file, including the checksum that the duplicate
    // look-ups below use.
    ASSERT_EQ(Photo::prepare_for_import(*params), ImportResult::SUCCESS);
    // Set after the preparation, so these keywords replace whatever it may have put there.
    params->keywords = std::vector<std::string>{"boats"};
    std::shared_ptr<LibraryPhoto> photo;
    // Writes the row and hands the photo back through the reference; it joins the collection only
    // with import_many() below.
    ASSERT_EQ(LibraryPhoto::import_create(*params, photo), ImportResult::SUCCESS);
    ASSERT_NE(photo, nullptr);
    EXPECT_TRUE(photo->get_photo_id().is_valid());
    EXPECT_EQ(query("SELECT filename FROM PhotoTable"), file);

    library_photo_global->import_many({photo});
    EXPECT_EQ(library_photo_global->fetch(photo->get_photo_id()), photo);
    ASSERT_NE(photo->get_import_keywords(), nullptr);
    EXPECT_EQ(*photo->get_import_keywords(), std::vector<std::string>{"boats"});
    EXPECT_EQ(library_photo_global->get_import_roll(ImportID(1500000000)), MediaSourceList{photo});

    // No file is given, so the match rests on the checksum and the format. Once the photo is in
    // the trash the same question is answered with no.
    EXPECT_TRUE(LibraryPhoto::has_nontrash_duplicate(std::nullopt, params->row.md5, PhotoFileFormat::JFIF));
    photo->trash();
    EXPECT_FALSE(LibraryPhoto::has_nontrash_duplicate(std::nullopt, params->row.md5, PhotoFileFormat::JFIF));

    // Undoes the creation: the row goes although the photo had already joined the collection and
    // been trashed.
    LibraryPhoto::import_failed(photo);
    EXPECT_EQ(query("SELECT COUNT(*) FROM PhotoTable"), "0");
}

TEST_F(LibraryTest, SourceIdsNamePhotosByHexadecimalId) {
    PhotoRow row = add_row(image("a.jpg", 40, 30));
    // The id is changed in the table before init(), so the photo is loaded with a known number: 42
    // is 2a in hexadecimal, padded with zeros in the source id.
    exec("UPDATE PhotoTable SET id=42 WHERE id=" + std::to_string(row.photo_id.id));
    LibraryPhoto::init();
    auto photo = library_photo_global->fetch_by_source_id("thumb000000000000002a");
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(std::static_pointer_cast<LibraryPhoto>(photo)->get_photo_id(), PhotoID(42));
    EXPECT_EQ(photo->get_source_id(), "thumb000000000000002a");
    // An id without a photo gives null and does not end the program, unlike the wrong prefix at
    // the end.
    EXPECT_EQ(library_photo_global->fetch_by_numeric_id(43), nullptr);
    // Goes by the name, whatever the case of its suffix; neither file has been created by the
    // test.
    EXPECT_TRUE(library_photo_global->is_file_recognized(Gio::File::create_for_path("x.PNG")));
    EXPECT_FALSE(library_photo_global->is_file_recognized(Gio::File::create_for_path("x.avi")));
    // Its media monitor is a photo monitor, whose timer ends with its token.
    Glib::RefPtr<Gio::Cancellable> cancellable = Gio::Cancellable::create();
    EXPECT_NE(std::dynamic_pointer_cast<PhotoMonitor>(library_photo_global->create_media_monitor(nullptr, cancellable)),
              nullptr);
    cancellable->cancel();

    // In this style the child process runs the test binary afresh up to the death statement, which
    // suits a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An id of another kind of medium breaks a precondition and ends the program. The pattern is a
    // regular expression, hence the escaped brackets.
    EXPECT_DEATH(library_photo_global->fetch_by_source_id("video-000000000000002a"),
                 "source_id.has_prefix\\(Photo.TYPENAME\\)");
}

TEST_F(LibraryTest, ADuplicateCopiesFilesRowAndThumbnails) {
    // The thumbnail caches are made once per process, with the first test's folders.
    ORVTEST_RUN_ALONE();
    PhotoRow row = add_row_with_editable(image("a.jpg", 64, 48), image("a_modified.jpg", 80, 60));
    // Written before init(), so the photo is loaded with this title and rating, and the copy can
    // be checked for them.
    exec("UPDATE PhotoTable SET title='Harbour', rating=3");
    LibraryPhoto::init();
    auto photo = photo_of(row);
    // A marker that does not look like the photo: red in the copy's thumbnail proves that the
    // stored picture was copied and not rendered.
    ThumbnailCache::replace(*photo, 360, marker(360, 180));
    int added = 0;
    library_photo_global->signal_items_added().connect([&](const DataObjectList &) { added++; });

    orvtest::LogCapture log;
    std::shared_ptr<LibraryPhoto> copy = photo->duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(library_photo_global->fetch(copy->get_photo_id()), copy);
    // The copies go into the library's dated folder of the files' time.
    auto dated = [](const Glib::RefPtr<Gio::File> &file) {
        // Master and editable are each filed by their own modification time, so the two copies can
        // end up in different folders.
        return AppDirs::get_baked_import_dir(query_file_modified(file).tv_sec)->get_path();
    };
    // The file keeps its name, because the dated folder is not the one the original is in.
    EXPECT_EQ(copy->get_master_file()->get_path(), dated(photo->get_master_file()) + "/a.jpg");
    EXPECT_EQ(orvtest::read_file(copy->get_master_file()->get_path()), orvtest::read_file(path("a.jpg")));
    ASSERT_TRUE(copy->get_editable_file());
    EXPECT_EQ(copy->get_editable_file()->get_path(), dated(photo->get_editable_file()) + "/a_modified.jpg");
    // The copy needs an editable record of its own; with a shared one, changing the one photo's
    // editable would change the other's. This is why there are two backing rows below.
    EXPECT_NE(copy->get_editable_id(), photo->get_editable_id());
    EXPECT_EQ(copy->get_title(), "Harbour");
    EXPECT_EQ(copy->get_rating(), Rating::THREE);
    EXPECT_EQ(colour_at(copy->get_thumbnail(360), 10, 10), 'r');
    EXPECT_EQ(query("SELECT COUNT(*) FROM BackingPhotoTable"), "2");
    // Without an event the duplicate joins none, silently.
    EXPECT_FALSE(copy->get_event_id().is_valid());
    EXPECT_FALSE(log.contains("event")) << log.dump();

    // Removed from the library, it takes its row and thumbnails along.
    library_photo_global->remove_from_app({copy}, false);
    EXPECT_EQ(query("SELECT COUNT(*) FROM PhotoTable"), "1");
    EXPECT_EQ(library_photo_global->fetch(copy->get_photo_id()), nullptr);
    // The thumbnails are gone from the cache as well, so fetching one fails with an error and does
    // not return an old picture.
    EXPECT_THROW(ThumbnailCache::fetch(*copy, 360), Gio::Error);
}

// The people's names read for all photos at start-up are what each photo's own
// query gives.
TEST_F(LibraryTest, StartUpKeywordsNameThePeopleInEachPhoto) {
    PhotoRow a = add_row(image("a.jpg", 40, 30));
    PhotoRow b = add_row(image("b.jpg", 40, 30));
    // The two tables are asked for before the raw statements below name them.
    PersonTable::get_instance();
    FaceDetectionTable::get_instance();
    exec("INSERT INTO PersonTable (id, name, hidden) VALUES (1, 'Carl', 0), (2, 'alma', 0), (3, 'Secret', 1)");
    const std::string a_id = std::to_string(a.photo_id.id);
    // Photo a shows persons 1 and 2; photo b shows only person 3, who is hidden.
    exec("INSERT INTO FaceDetectionTable (photo_id, x, y, w, h, embedding, person_id) VALUES (" + a_id +
         ", 0, 0, 1, 1, x'', 1), (" + a_id + ", 0, 0, 1, 1, x'', 2), (" + std::to_string(b.photo_id.id) +
         ", 0, 0, 1, 1, x'', 3)");
    LibraryPhoto::init();

    auto photo_a = photo_of(a);
    auto photo_b = photo_of(b);
    // The names are in lower case and sorted: alma comes before carl although Carl has the lower
    // id and was inserted first.
    EXPECT_EQ(photo_a->get_indexable_keywords(), "a.jpg alma carl");
    // The hidden person adds nothing, so the file name is all that is left.
    EXPECT_EQ(photo_b->get_indexable_keywords(), "b.jpg");
    for (const auto &photo : {photo_a, photo_b}) {
        // Keeps what start-up computed, then has the photo work its keywords out again by itself;
        // the two ways must agree.
        const std::optional<std::string> loaded = photo->get_indexable_keywords();
        photo->refresh_indexable_keywords();
        EXPECT_EQ(photo->get_indexable_keywords(), loaded);
    }
}

// Photos whose stored edits read the same at start-up are still edited one by
// one: changing or reverting one leaves the others' edits, in memory and stored.
TEST_F(LibraryTest, PhotosStartingWithTheSameEditsAreEditedApart) {
    const std::string like = image("like.jpg", 40, 30);
    // The same text is stored for three photos. It reads as a crop box with the corners (2, 3) and
    // (20, 15).
    const std::string edits = "[crop]\nleft=2\ntop=3\nright=20\nbottom=15\n";
    std::vector<PhotoRow> rows;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) {
        rows.push_back(add_stored(like, path(name)));
        ASSERT_TRUE(PhotoTable::get_instance()->set_raw_transformations(rows.back().photo_id, edits));
    }
    LibraryPhoto::init();
    auto a = photo_of(rows[0]), b = photo_of(rows[1]), c = photo_of(rows[2]);
    // Stops here if a photo is missing, since the lines below use all three pointers.
    ASSERT_TRUE(a && b && c);
    for (const auto &photo : {a, b, c}) {
        Box crop;
        ASSERT_TRUE(photo->get_crop(crop));
        EXPECT_EQ(crop, Box(2, 3, 20, 15));
    }

    // Each photo takes a different path: a gets another crop, b loses its edits and c is left
    // alone. If the three shared one set of edits in memory, c would change along with them.
    a->set_crop(Box(1, 1, 10, 10));
    b->remove_all_transformations();

    Box crop;
    ASSERT_TRUE(a->get_crop(crop));
    EXPECT_EQ(crop, Box(1, 1, 10, 10));
    EXPECT_FALSE(b->has_crop());
    ASSERT_TRUE(c->get_crop(crop));
    EXPECT_EQ(crop, Box(2, 3, 20, 15));
    // Compared as text, so even rewriting the same crop in another form would be noticed.
    EXPECT_EQ(PhotoTable::get_instance()->get_raw_transformations(rows[2].photo_id), edits);
    // Removing the edits clears the stored value; no empty text is left behind.
    EXPECT_EQ(PhotoTable::get_instance()->get_raw_transformations(rows[1].photo_id), std::nullopt);
    const auto stored_a = PhotoTable::get_instance()->get_row(rows[0].photo_id)->transformations;
    ASSERT_NE(stored_a, nullptr);
    // Taken from the stored row, so it shows that the new crop, with its right edge at 10, was
    // written and not just kept in memory.
    EXPECT_EQ(stored_a->at("crop")->get_int("right", 0), 10);
}

// A large catalogue is read on several threads, each over a range of ids: the
// photos, their order, object ids and places, their ratings, flags, titles,
// edits and keywords, the warnings and the monitor's calls are those of the read
// on the main thread alone. Every kind of row is there, repeated in each range,
// with gaps in the ids.
TEST_F(LibraryTest, AReadSharedAmongThreadsLoadsAsTheMainThreadAloneDoes) {
    const std::string like = image("like.jpg", 40, 30);
    const std::string edits = "[crop]\nleft=2\ntop=3\nright=20\nbottom=15\n";
    std::vector<PhotoRow> rows;
    // Twelve kinds of row four times over, so a split into four ranges meets a bit of everything
    // in each of them.
    for (int i = 0; i < 48; i++) {
        uint64_t flags = 0;
        std::optional<PhotoFileFormat> format;
        // Kinds that are not listed get neither flags nor a format here; some of them are given
        // edits, a title or an editable further down.
        switch (i % 12) {
        case 1:
            flags = Photo::FLAG_TRASHED | LibraryPhoto::FLAG_LEGACY_REJECTED;
            break;
        case 2:
            flags = Photo::FLAG_OFFLINE | LibraryPhoto::FLAG_LEGACY_FAVORITE;
            break;
        case 3:
            format = PhotoFileFormat::RAW;
            break;
        case 4:
            format = PhotoFileFormat::UNKNOWN;
            break;
        case 5:
            flags = LibraryPhoto::FLAG_LEGACY_FAVORITE;
            break;
        case 10:
            flags = Photo::FLAG_TRASHED;
            break;
        }
        PhotoRow row = add_stored(like, path("p" + std::to_string(i) + ".jpg"), flags, format);
        if (i % 12 == 6 || i % 12 == 1) {
            ASSERT_TRUE(PhotoTable::get_instance()->set_raw_transformations(row.photo_id, edits));
        }
        if (i % 12 == 7) {
            // The group header is never closed, so the text cannot be parsed; this is the source
            // of the warning about unreadable edits.
            ASSERT_TRUE(PhotoTable::get_instance()->set_raw_transformations(row.photo_id, "[crop\n"));
        }
        if (i % 12 == 8) {
            ASSERT_TRUE(PhotoTable::get_instance()->set_title(row.photo_id, ("Title " + std::to_string(i)).c_str()));
        }
        if (i % 12 == 9)
            attach(row, like, path("p" + std::to_string(i) + "-edited.jpg"));
        rows.push_back(row);
    }
    // Removes rows of the kinds 1, 2, 3 and 6, so 44 of the 48 are left. The first three lie side
    // by side and make a wider gap in the ids.
    for (int gap : {13, 14, 15, 30})
        PhotoTable::get_instance()->remove(rows[gap].photo_id);
    PersonTable::get_instance();
    FaceDetectionTable::get_instance();
    exec("INSERT INTO PersonTable (id, name, hidden) VALUES (1, 'Carl', 0)");
    // Row 20 is of kind 8, so this photo has a title as well as a person to put among its
    // keywords.
    exec("INSERT INTO FaceDetectionTable (photo_id, x, y, w, h, embedding, person_id) VALUES (" +
         std::to_string(rows[20].photo_id.id) + ", 0, 0, 1, 1, x'', 1)");
    // The load writes the legacy marks as ratings: each run starts from these.
    const std::string stored_marks = "SELECT group_concat(id || ':' || flags || ':' || rating, ' ') FROM PhotoTable";
    // One entry for each row, as id:flags:rating with spaces between, taken before the first load
    // changes any of them.
    const std::string marks = query(stored_marks);

    struct Guard {
        // The thread settings are static and would reach later tests. The destructor restores them
        // on each way out, including a failed assertion or the skip below.
        ~Guard() {
            LibraryPhoto::set_load_threads(LibraryPhoto::DEFAULT_LOAD_THREADS,
                                           LibraryPhoto::DEFAULT_LOAD_MIN_ROWS_PER_THREAD);
        }
    } guard;
    // Puts the stored marks back, loads the library with the given number of threads and returns a
    // transcript of all that can be observed. The test then compares two transcripts.
    auto load = [&](int threads) {
        exec("UPDATE PhotoTable SET flags = 0, rating = 0");
        std::istringstream entries(marks);
        for (std::string entry; entries >> entry;) {
            // For an entry "7:4:0" the colons are at 1 and 3, which gives the id 7, the flags 4
            // and the rating 0.
            const size_t first = entry.find(':'), second = entry.rfind(':');
            exec("UPDATE PhotoTable SET flags = " + entry.substr(first + 1, second - first - 1) +
                 ", rating = " + entry.substr(second + 1) + " WHERE id = " + entry.substr(0, first));
        }
        // The collection and the manager of the previous load are dropped, so that init() starts
        // from nothing.
        library_photo_global.reset();
        library_photo_mimic_manager.reset();
        // The second argument is the least number of rows a thread is given; with 1, the 44 rows
        // are enough to be shared out.
        LibraryPhoto::set_load_threads(threads, 1);

        std::vector<std::string> seen;
        orvtest::LogCapture log;
        LibraryPhoto::init([&](uint64_t current, uint64_t total) {
            seen.push_back("monitor " + std::to_string(current) + "/" + std::to_string(total));
            return true;
        });
        // The number of threads really used; it is the one line in which the two transcripts may
        // differ.
        seen.push_back("threads " + std::to_string(LibraryPhoto::get_last_load_threads()));
        for (const auto &line : log.lines())
            seen.push_back("log " + std::to_string(line.level) + " " + line.text);
        std::vector<std::shared_ptr<LibraryPhoto>> photos;
        for (const auto &list : {library_photo_global->get_all(), library_photo_global->get_trashcan()->get_all(),
                                 library_photo_global->get_offline_bin()->get_all()}) {
            for (const auto &object : list)
                photos.push_back(std::static_pointer_cast<LibraryPhoto>(object));
            // A null entry closes each list and becomes "--" in the transcript, so a photo that
            // moved from one place to another would show up.
            photos.push_back(nullptr);
        }
        // Object ids are compared by their distance from the lowest in the same load, since the
        // two loads need not begin at the same number.
        int64_t first_id = INT64_MAX;
        for (const auto &photo : photos)
            if (photo)
                first_id = std::min(first_id, photo->get_object_id());
        for (const auto &photo : photos) {
            if (!photo) {
                seen.push_back("--");
                continue;
            }
            Box crop;
            // The box has a meaning only if this is true; otherwise the transcript gets a dash in
            // its place.
            const bool cropped = photo->get_crop(crop);
            seen.push_back(std::to_string(photo->get_photo_id().id) + " object " +
                           std::to_string(photo->get_object_id() - first_id) + " rating " +
                           std::to_string(static_cast<int>(photo->get_rating())) + " flags " +
                           std::to_string(photo->get_flags()) + " title " + photo->get_title().value_or("-") +
                           " keywords " + photo->get_indexable_keywords().value_or("-") + " editable " +
                           (photo->has_editable() ? "yes" : "no") + " crop " +
                           (cropped ? std::to_string(crop.right) : "-"));
        }
        // Also records what the load wrote back, so ratings and cleared legacy marks are compared
        // in the catalogue as well as in memory.
        seen.push_back("stored " + query(stored_marks));
        return seen;
    };

    if (number_of_processors() < 2)
        GTEST_SKIP() << "one processor: the read is never shared";
    // The load on one thread comes first and is the yardstick for the other.
    const std::vector<std::string> alone = load(1);
    const std::vector<std::string> shared = load(4);
    // The total is the 48 rows less the four removed ones.
    EXPECT_EQ(alone.front(), "monitor 0/44");
    const auto threads_line = [](const std::vector<std::string> &seen) {
        // The result is used without a check for "not found", which holds because load() puts such
        // a line into each transcript.
        return *std::find_if(seen.begin(), seen.end(),
                             [](const std::string &line) { return line.rfind("threads ", 0) == 0; });
    };
    EXPECT_EQ(threads_line(alone), "threads 1");
    // Asks for more than one thread and not for exactly four, as the number used may depend on the
    // machine.
    ASSERT_NE(threads_line(shared), "threads 1") << "the catalogue was not read on several threads";
    std::vector<std::string> expected = alone;
    // With the thread line made equal, the transcripts can be compared whole, including the order
    // of their lines.
    std::replace(expected.begin(), expected.end(), std::string("threads 1"), threads_line(shared));
    EXPECT_EQ(shared, expected);
    // The fixture has what the comparison is about.
    std::string all;
    for (const std::string &line : alone)
        all += line + "\n";
    // Two empty or poor transcripts would be equal too, so each feature must have left its mark:
    // "crop 20" is the right edge of the stored edits, and "rating 5" comes from the legacy
    // favourites.
    for (const std::string fragment : {"no driver for its format", "has stored edits that cannot be read",
                                       "keywords title 8 ", "carl", "editable yes", "crop 20", "rating 5"})
        EXPECT_NE(all.find(fragment), std::string::npos) << fragment << "\n" << all;
}
