// What the library's photos take from the services around them, as far as those
// stand here: the thumbnail store, copying a library file, and the manager of the
// substitute files.
#include <gtest/gtest.h>

#include <algorithm>

#include "LibraryFiles.h"
#include "LibraryMonitor.h"
#include "MimicManager.h"
#include "Orientation.h"
#include "PhotoTestSupport.h"
#include "ThumbnailCache.h"
#include "support/TestSupport.h"

using namespace phototest;

TEST_F(PhotoTest, TheThumbnailStoreKeepsTwoSizesPerSource) {
    auto photo = add_photo(image("a.jpg", 400, 200));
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
    ThumbnailCache::replace(*photo, 128, Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 64, 32));
    EXPECT_EQ(Dimensions::for_pixbuf(ThumbnailCache::fetch(*photo, 200)), Dimensions(360, 180));
    EXPECT_EQ(Dimensions::for_pixbuf(ThumbnailCache::fetch(*photo, 100)), Dimensions(128, 64));

    // Rendered from the photo, without force only what is missing.
    auto other = add_photo(image("b.jpg", 300, 600));
    ThumbnailCache::replace(*other, 128, Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 10, 10));
    ThumbnailCache::import_from_source(*other, false);
    EXPECT_EQ(Dimensions::for_pixbuf(ThumbnailCache::fetch(*other, 360)), Dimensions(180, 360));
    EXPECT_EQ(Dimensions::for_pixbuf(ThumbnailCache::fetch(*other, 128)), Dimensions(128, 128));
    ThumbnailCache::import_from_source(*other, true);
    EXPECT_EQ(Dimensions::for_pixbuf(ThumbnailCache::fetch(*other, 128)), Dimensions(64, 128));

    ThumbnailCache::duplicate(*photo, *other);
    EXPECT_EQ(Dimensions::for_pixbuf(ThumbnailCache::fetch(*other, 360)), Dimensions(360, 180));
    ThumbnailCache::remove(*photo);
    EXPECT_THROW(ThumbnailCache::fetch(*photo, 128), Gio::Error);
    EXPECT_NO_THROW(ThumbnailCache::fetch(*other, 128));
    ThumbnailCache::remove(*photo);

    auto frame = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 640, 480);
    auto thumbnails = Thumbnails::create();
    ThumbnailCache::generate_for_video_frame(*thumbnails, frame);
    EXPECT_EQ(Dimensions::for_pixbuf(thumbnails->get(ThumbnailCacheSize::BIG)), Dimensions(360, 270));
    EXPECT_EQ(Dimensions::for_pixbuf(thumbnails->get(ThumbnailCacheSize::SMALLEST)), Dimensions(128, 96));
    thumbnails->remove(ThumbnailCacheSize::BIG);
    EXPECT_FALSE(thumbnails->get(ThumbnailCacheSize::LARGEST));

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ThumbnailCache::replace(*photo, 200, frame), "Unknown thumbnail size 200");
}

TEST_F(PhotoTest, ALibraryCopyLiesBesideItsFileUnderAFreeName) {
    const std::string original = pattern("IMG_7.png", 400, 300);
    std::vector<bool> ignored;
    Glib::RefPtr<Gio::File> copy;
    const Glib::RefPtr<Gio::File> target = Gio::File::create_for_path(path("IMG_7_1.png"));
    copy = LibraryFiles::duplicate(
        Gio::File::create_for_path(original),
        [&](goffset, goffset) { ignored.push_back(LibraryMonitor::is_blacklisted(target)); }, true);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->get_path(), path("IMG_7_1.png"));
    EXPECT_EQ(orvtest::read_file(copy->get_path()), orvtest::read_file(original));
    ASSERT_FALSE(ignored.empty());
    EXPECT_TRUE(std::all_of(ignored.begin(), ignored.end(), [](bool b) { return b; }));
    EXPECT_FALSE(LibraryMonitor::is_blacklisted(copy));

    EXPECT_EQ(LibraryFiles::duplicate(Gio::File::create_for_path(original), {}, false)->get_basename(), "IMG_7_2.png");
    EXPECT_THROW(LibraryFiles::duplicate(Gio::File::create_for_path(path("missing.png")), {}, true), Glib::Error);
    EXPECT_FALSE(g_file_test(path("missing.png").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(PhotoTest, TheSubstituteManagerPausesNested) {
    EXPECT_EQ(MimicManager::create(photos_, Glib::RefPtr<Gio::File>()), nullptr);
    auto manager = MimicManager::create(photos_, Gio::File::create_for_path(path("mimics")));
    ASSERT_NE(manager, nullptr);
    orvtest::SignalRecorder progress;
    manager->signal_progress().connect(
        [&](int done, int total) { progress.record(std::to_string(done) + "/" + std::to_string(total)); });
    manager->pause();
    manager->pause();
    manager->resume();
    EXPECT_TRUE(manager->is_paused());
    manager->resume();
    EXPECT_FALSE(manager->is_paused());
    manager->resume();
    EXPECT_FALSE(manager->is_paused());
    EXPECT_EQ(progress.events(), std::vector<std::string>{"0/0"});
}
