// What the library's photos take from the services around them, as far as those
// stand here: the thumbnail store, copying a library file, and the manager of the
// substitute files.
#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>

#include "AppDirs.h"
#include "LibraryFiles.h"
#include "LibraryMonitor.h"
#include "MimicManager.h"
#include "Orientation.h"
#include "PhotoTestSupport.h"
#include "ThumbnailCache.h"
#include "support/BlacklistSupport.h"
#include "support/TestSupport.h"

using namespace phototest;

// The steps build on each other through the two photos' stored entries. What is replaced for the
// first photo is later duplicated onto the second, then removed from the first, so reordering them
// changes the expected sizes.
TEST_F(PhotoTest, TheThumbnailStoreKeepsTwoSizesPerSource) {
    // The thumbnail caches are made once per process, with the first test's folders.
    ORVTEST_RUN_ALONE();
    auto photo = add_photo(image("a.jpg", 400, 200));
    // The limit is inclusive: 128 still fits the medium size, and one pixel more needs the big
    // one.
    EXPECT_EQ(thumbnail_cache_size::get_best_size(128), ThumbnailCacheSize::MEDIUM);
    EXPECT_EQ(thumbnail_cache_size::get_best_size(129), ThumbnailCacheSize::BIG);
    try {
        ThumbnailCache::fetch(*photo, 360);
        ADD_FAILURE() << "a thumbnail that was never stored";
    } catch (const Gio::Error &err) {
        EXPECT_EQ(err.code(), Gio::Error::NOT_FOUND);
    }

    // Replacing scales to the size; small scales read the small one.
    ThumbnailCache::replace(*photo, 360, Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 720, 360));
    // Scaling goes up as well as down: 64x32 is stored as 128x64, while 720x360 above shrinks to
    // 360x180. A fetch at 200 then picks the big entry and one at 100 the medium.
    ThumbnailCache::replace(*photo, 128, Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 64, 32));
    EXPECT_EQ(Dimensions::for_pixbuf(ThumbnailCache::fetch(*photo, 200)), Dimensions(360, 180));
    EXPECT_EQ(Dimensions::for_pixbuf(ThumbnailCache::fetch(*photo, 100)), Dimensions(128, 64));

    // Rendered from the photo, without force only what is missing.
    auto other = add_photo(image("b.jpg", 300, 600));
    // The square is a marker. It is stored as 128x128, a shape the 300x600 photo cannot give, so
    // the size tells whether the import left the entry alone or rendered it anew as 64x128.
    ThumbnailCache::replace(*other, 128, Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 10, 10));
    ThumbnailCache::import_from_source(*other, false);
    EXPECT_EQ(Dimensions::for_pixbuf(ThumbnailCache::fetch(*other, 360)), Dimensions(180, 360));
    EXPECT_EQ(Dimensions::for_pixbuf(ThumbnailCache::fetch(*other, 128)), Dimensions(128, 128));
    ThumbnailCache::import_from_source(*other, true);
    EXPECT_EQ(Dimensions::for_pixbuf(ThumbnailCache::fetch(*other, 128)), Dimensions(64, 128));

    // Existing entries of the target are overwritten: its big one turns from 180x360 into the
    // source's 360x180.
    ThumbnailCache::duplicate(*photo, *other);
    EXPECT_EQ(Dimensions::for_pixbuf(ThumbnailCache::fetch(*other, 360)), Dimensions(360, 180));
    ThumbnailCache::remove(*photo);
    EXPECT_THROW(ThumbnailCache::fetch(*photo, 128), Gio::Error);
    // The duplicate does not depend on its source's entries, which are gone by now.
    EXPECT_NO_THROW(ThumbnailCache::fetch(*other, 128));
    // Removing what is no longer stored must not throw; an exception here would fail the test.
    ThumbnailCache::remove(*photo);

    auto frame = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 640, 480);
    auto thumbnails = Thumbnails::create();
    // Both sizes come from the one frame with its 4:3 shape kept: 640x480 gives 360x270 and
    // 128x96.
    ThumbnailCache::generate_for_video_frame(*thumbnails, frame);
    EXPECT_EQ(Dimensions::for_pixbuf(thumbnails->get(ThumbnailCacheSize::BIG)), Dimensions(360, 270));
    EXPECT_EQ(Dimensions::for_pixbuf(thumbnails->get(ThumbnailCacheSize::SMALLEST)), Dimensions(128, 96));
    thumbnails->remove(ThumbnailCacheSize::BIG);
    EXPECT_FALSE(thumbnails->get(ThumbnailCacheSize::LARGEST));

    // This style runs the test again in a fresh process for the death check instead of relying on
    // a bare fork, which is risky once threads exist. A scale of 200 is fine for fetching, but
    // storing takes only the exact sizes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ThumbnailCache::replace(*photo, 200, frame), "Unknown thumbnail size 200");
}

TEST_F(PhotoTest, ALibraryCopyLandsInItsDatedFolderUnderAFreeName) {
    const std::string original = pattern("IMG_7.png", 400, 300);
    // 2021-03-04 12:00 UTC; a PNG without a date is filed by its modification time.
    struct utimbuf times {
        1614859200, 1614859200
    };
    // Noon UTC is still 4 March in zones from UTC-12 to just short of UTC+12, so the expected
    // folder holds there even if the date is taken in local time.
    ASSERT_EQ(utime(original.c_str(), &times), 0);
    AppDirs::set_import_dir(path("library"));
    const std::string dated = path("library/2021/03/04");

    int progress = 0;
    Glib::RefPtr<Gio::File> copy = LibraryFiles::duplicate(
        Gio::File::create_for_path(original), [&](goffset, goffset) { progress++; }, true);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->get_path(), dated + "/IMG_7.png");
    EXPECT_EQ(orvtest::read_file(copy->get_path()), orvtest::read_file(original));
    EXPECT_GT(progress, 0);
    // Still ignored by the monitor while the late events of the write arrive.
    EXPECT_TRUE(LibraryMonitor::is_blacklisted(copy));
    EXPECT_TRUE(orvtest::finish_blacklist_releases(copy));

    // The same source maps to the same folder, where its name is now taken, so the number goes
    // before the extension. An empty progress callback is accepted.
    EXPECT_EQ(LibraryFiles::duplicate(Gio::File::create_for_path(original), {}, false)->get_path(),
              dated + "/IMG_7_1.png");
    EXPECT_THROW(LibraryFiles::duplicate(Gio::File::create_for_path(path("missing.png")), {}, true), Glib::Error);
    // Comparing the whole set also shows that the failed copy left nothing in this folder.
    EXPECT_EQ(orvtest::names_in(dated), (std::set<std::string>{"IMG_7.png", "IMG_7_1.png"}));
}

TEST_F(PhotoTest, TheSubstituteManagerPausesNested) {
    // Without a folder there is no manager: the result is null, not an exception.
    EXPECT_EQ(MimicManager::create(photos_, Glib::RefPtr<Gio::File>()), nullptr);
    auto manager = MimicManager::create(photos_, Gio::File::create_for_path(path("mimics")));
    ASSERT_NE(manager, nullptr);
    orvtest::SignalRecorder progress;
    manager->signal_progress().connect(
        [&](int done, int total) { progress.record(std::to_string(done) + "/" + std::to_string(total)); });
    // Pauses are counted, so two of them need two resumes; after the first resume the manager is
    // still paused.
    manager->pause();
    manager->pause();
    manager->resume();
    EXPECT_TRUE(manager->is_paused());
    manager->resume();
    EXPECT_FALSE(manager->is_paused());
    // A resume with no pause outstanding leaves the manager running.
    manager->resume();
    EXPECT_FALSE(manager->is_paused());
    // The listener was connected before the first pause, so this single report covers the whole
    // sequence: neither the inner pair nor the surplus resume adds another.
    EXPECT_EQ(progress.events(), std::vector<std::string>{"0/0"});
}
